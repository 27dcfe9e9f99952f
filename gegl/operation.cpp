// The operation's type, its properties made from the parameter table, and
// the module entry points GEGL looks for. The result is made region by
// region from a plan of the whole picture (the cracks span it): each region
// asks GEGL only for the input the plan says it needs, and GEGL runs the
// regions on its threads.
#include <cctype>
#include <cstdint>
#include <cstdio>

#include "gegl/gegl_op.h"
#include "plugin/plugin.h"

namespace {

enum { kCrackScaleProperty = kParmCount + 1 };  // the parameters are 1..kParmCount, in table order
enum { kAutoCrackScale = 0 };
const guint kLargestSeed = 0x7fffffffu;

struct CrazelOperationClass {
  GeglOperationFilterClass parent;
};

GType crazelDirectionType = 0;
GType crazelOperationType = 0;

CrazelOperation* Self(gpointer object) { return reinterpret_cast<CrazelOperation*>(object); }

// "crack spacing" -> "Crack spacing"; the property's name is the tool's
// option without its dashes.
const char* Title(int index) {
  static char titles[kParmCount][32];
  std::snprintf(titles[index], sizeof titles[index], "%s", kParms[index].name);
  titles[index][0] = static_cast<char>(std::toupper(static_cast<unsigned char>(titles[index][0])));
  return titles[index];
}
const char* PropertyName(int index) { return kParms[index].flag + 2; }

// The light directions as an enumeration, named by the compass (nicks as
// the tool writes them) and valued as the string's direction token.
void RegisterDirectionType(GTypeModule* module) {
  static GEnumValue values[kDirectionCount + 1];
  static char names[kDirectionCount][16];
  for (int i = 0; i < kDirectionCount; ++i) {
    const DirectionInfo& d = kDirections[i];
    const char* vertical = d.vertical > 0 ? "North" : (d.vertical < 0 ? "South" : "");
    const char* horizontal = d.horizontal > 0 ? "west" : (d.horizontal < 0 ? "east" : "");
    std::snprintf(names[i], sizeof names[i], "%s%s%s", vertical, *vertical && *horizontal ? "-" : "", horizontal);
    names[i][0] = static_cast<char>(std::toupper(static_cast<unsigned char>(names[i][0])));
    values[i] = {d.value - kFirstDirection, names[i], d.name};
  }
  values[kDirectionCount] = {0, nullptr, nullptr};
  crazelDirectionType = g_type_module_register_enum(module, "CrazelDirection", values);
}

// The generator ignores a seed's top bit (s and s - 2^31 give the same
// cracks), so the seed runs over the 31 bits that count: GIMP's "New Seed"
// then draws no seed twice. A string's seed s is the seed s & 0x7fffffff.
GParamSpec* SeedSpec(const char* name, const char* title, const char* description, GParamFlags flags) {
  GParamSpec* spec = gegl_param_spec_seed(name, title, description, flags);
  G_PARAM_SPEC_UINT(spec)->maximum = kLargestSeed;
  GEGL_PARAM_SPEC_SEED(spec)->ui_maximum = kLargestSeed;
  return spec;
}

GParamSpec* ParameterSpec(int index, GParamFlags flags) {
  const ParmInfo& parm = kParms[index];
  if (index == kParmDirection)
    return gegl_param_spec_enum(PropertyName(index), Title(index), parm.description, crazelDirectionType,
                                parm.defaultValue - kFirstDirection, flags);
  if (index == kParmSeed) return SeedSpec(PropertyName(index), Title(index), parm.description, flags);
  GParamSpec* spec = gegl_param_spec_int(PropertyName(index), Title(index), parm.description, parm.minimum,
                                         parm.maximum, parm.defaultValue, parm.minimum, parm.maximum, 1.0, flags);
  if (index == kParmCrackSpacing) gegl_param_spec_set_property_key(spec, "unit", "pixel-distance");
  return spec;
}

void InstallProperties(GObjectClass* object) {
  // Lax: a value outside a range is brought into it (GObject's own
  // validation clamps) rather than refused with a warning.
  const GParamFlags flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_LAX_VALIDATION |
                                                     GEGL_PARAM_PAD_INPUT);
  for (int i = 0; i < kParmCount; ++i) g_object_class_install_property(object, i + 1, ParameterSpec(i, flags));
  g_object_class_install_property(
      object, kCrackScaleProperty,
      gegl_param_spec_int("scale", "Crack scale",
                          "Every distance of the effect this many pixels, for cracks that show on large images; "
                          "0 picks it from the image size (its long side over the scale nearest 1200 pixels)",
                          kAutoCrackScale, kMaxCrackScale, kAutoCrackScale, kAutoCrackScale, kMaxCrackScale, 1.0,
                          flags));
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  CrazelSettings& s = Self(object)->settings;
  if (id == kCrackScaleProperty) {
    const int scale = g_value_get_int(value);
    s.crackScale = scale < kAutoCrackScale ? kAutoCrackScale : (scale > kMaxCrackScale ? kMaxCrackScale : scale);
  } else if (id == kParmDirection + 1) {
    s.values[kParmDirection] = DirectionOrLast(kFirstDirection + g_value_get_enum(value)).value;
  } else if (id == kParmSeed + 1) {
    s.values[kParmSeed] = static_cast<int32_t>(g_value_get_uint(value));  // 0..2^31 - 1, as it stands
  } else if (id >= 1 && id <= kParmCount) {
    s.values[id - 1] = ClampParm(kParms[id - 1], g_value_get_int(value));
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  const CrazelSettings& s = Self(object)->settings;
  if (id == kCrackScaleProperty)
    g_value_set_int(value, s.crackScale);
  else if (id == kParmDirection + 1)
    g_value_set_enum(value, s.values[kParmDirection] - kFirstDirection);
  else if (id == kParmSeed + 1)
    g_value_set_uint(value, static_cast<uint32_t>(s.values[kParmSeed]));
  else if (id >= 1 && id <= kParmCount)
    g_value_set_int(value, s.values[id - 1]);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
}

GeglRectangle WholeInput(GeglOperation* operation) {
  const GeglRectangle* box = gegl_operation_source_get_bounding_box(operation, "input");
  return box ? *box : GeglRectangle{0, 0, 0, 0};
}

// GEGL prepares the operation before it asks for any region of a render:
// the formats, and the plan's key (a plan made for another picture, format
// or settings is freed here, the new one made on first need).
void Prepare(GeglOperation* operation) {
  const Babl* source = gegl_operation_get_source_format(operation, "input");
  const Babl* space = gegl_operation_get_source_space(operation, "input");
  const Babl* format = CrazelWorkFormat(source, space);
  gegl_operation_set_format(operation, "input", CrazelInputFormat(source, space));
  gegl_operation_set_format(operation, "output", format);
  CrazelOperation* self = Self(operation);
  const GeglRectangle box = WholeInput(operation);
  SetCrazelPlanKey(self->plan, {box, CrazelColourBytes(format), self->settings, CrazelTakes(box, format)});
}

// The part of `region` within the picture; false when there is none.
bool WithinPicture(const CrazelPlanKey& key, const GeglRectangle& region, GeglRectangle* within) {
  return gegl_rectangle_intersect(within, &key.box, &region) != FALSE;
}

// The input the plan says the region needs; without a plan (an input the
// effect can't take), the region itself, which passes through.
GeglRectangle RequiredForOutput(GeglOperation* operation, const gchar*, const GeglRectangle* region) {
  CrazelPlanKey key;
  const CrazelRegionPlan* plan = CrazelPlanOf(Self(operation)->plan, &key);
  GeglRectangle within;
  if (!plan) return *region;
  if (!WithinPicture(key, *region, &within)) return {region->x, region->y, 0, 0};
  return CrazelSourceOf(plan, key.box, within);
}

// A region's source is the region and the pixels within the relief's reach
// around it, so a changed input rectangle reaches the result's pixels
// within that reach of it: the plan's source of the changed rectangle.
GeglRectangle InvalidatedByChange(GeglOperation* operation, const gchar*, const GeglRectangle* changed) {
  CrazelPlanKey key;
  const CrazelRegionPlan* plan = CrazelPlanOf(Self(operation)->plan, &key);
  GeglRectangle within;
  if (!plan) return *changed;
  if (!WithinPicture(key, *changed, &within)) return {changed->x, changed->y, 0, 0};
  return CrazelSourceOf(plan, key.box, within);
}

// Bands of whole rows for GEGL's threads: a row's cracks come from the
// rows around it, so a band's source is the band and a margin.
GeglSplitStrategy SplitStrategy(GeglOperation*, GeglOperationContext*, const gchar*, const GeglRectangle*, gint) {
  return GEGL_SPLIT_STRATEGY_HORIZONTAL;
}

gboolean Process(GeglOperation* operation, GeglBuffer* input, GeglBuffer* output, const GeglRectangle* region,
                 gint) {
  CrazelPlanKey key;
  const CrazelRegionPlan* plan = CrazelPlanOf(Self(operation)->plan, &key);
  GeglRectangle within;
  if (!plan) {
    gegl_buffer_copy(input, region, GEGL_ABYSS_NONE, output, region);
    return TRUE;
  }
  if (!WithinPicture(key, *region, &within)) return TRUE;
  return RenderCrazelOnBuffers(plan, key.box, input, output, within, gegl_operation_get_format(operation, "input"),
                               gegl_operation_get_format(operation, "output"))
             ? TRUE
             : FALSE;
}

void SetKeys(GeglOperationClass* operation) {
  gegl_operation_class_set_keys(
      operation, "name", "crazel:crazel", "title", "Crazel", "categories", "artistic", "description",
      "Makes the image look plastered and cracked: lights its luminance relief from one of eight directions "
      "and cuts random cracks into it, each a groove with a shadowed side toward the light and a lit side "
      "away from it",
      "gimp:menu-path", "<Image>/Filters/Artistic", "gimp:menu-label", "Crazel...",
      // MD5 of the R'G'B'A u8 result of the defaults on the project's
      // samples/coffee.png (its tests check it).
      "reference-hash", "f1640d279325da6f275ba31522852ec0", nullptr);
}

GObjectClass* parentClass = nullptr;

void Finalize(GObject* object) {
  ClearCrazelPlanSlot(Self(object)->plan);
  parentClass->finalize(object);
}

void ClassInit(gpointer klass, gpointer) {
  parentClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
  GObjectClass* object = G_OBJECT_CLASS(klass);
  object->set_property = SetProperty;
  object->get_property = GetProperty;
  object->finalize = Finalize;
  GeglOperationClass* operation = GEGL_OPERATION_CLASS(klass);
  operation->prepare = Prepare;
  operation->get_required_for_output = RequiredForOutput;
  operation->get_invalidated_by_change = InvalidatedByChange;
  operation->threaded = TRUE;  // regions on GEGL's threads, each reading the plan only
  operation->want_in_place = FALSE;  // a region reads input around it that another may be writing
  GEGL_OPERATION_FILTER_CLASS(klass)->process = Process;
  GEGL_OPERATION_FILTER_CLASS(klass)->get_split_strategy = SplitStrategy;
  InstallProperties(object);
  SetKeys(operation);
}

void ClassFinalize(gpointer, gpointer) {}
void InstanceInit(GTypeInstance* instance, gpointer) { InitCrazelPlanSlot(Self(instance)->plan); }

void RegisterOperationType(GTypeModule* module) {
  const GTypeInfo info = {sizeof(CrazelOperationClass), nullptr, nullptr, ClassInit, ClassFinalize, nullptr,
                          sizeof(CrazelOperation),      0,       InstanceInit, nullptr};
  crazelOperationType =
      g_type_module_register_type(module, GEGL_TYPE_OPERATION_FILTER, "CrazelOperation", &info, GTypeFlags(0));
}

const GeglModuleInfo kModuleInfo = {GEGL_MODULE_ABI_VERSION};

}  // namespace

extern "C" {

G_MODULE_EXPORT const GeglModuleInfo* gegl_module_query(GTypeModule*) { return &kModuleInfo; }

G_MODULE_EXPORT gboolean gegl_module_register(GTypeModule* module) {
  RegisterDirectionType(module);
  RegisterOperationType(module);
  return TRUE;
}

}  // extern "C"
