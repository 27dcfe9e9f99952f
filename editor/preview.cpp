// The preview: the effect at full resolution with the panel's current
// parameter string, exactly what Apply gives, then shown scaled to fit or 1:1.
#include <string>
#include <utility>

#include "editor/host.h"

namespace {

// The dialog whose render is running; the progress function has no context.
EffectDialog* renderingDialog = nullptr;

// Keeps the dialog responsive during a render and drops the render when a
// newer one is due or the dialog is closing.
int PreviewProgress(int, int, int) {
  EffectDialog* dialog = renderingDialog;
  if (!dialog) return 0;
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    // The quit message is posted again for the message loop further out; without the break this
    // loop would fetch it again at once.
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      dialog->result = IDCANCEL;
      break;
    }
    if (FilterEffectDialogMessage(dialog, &message)) continue;
    if (dialog->window && IsDialogMessageA(dialog->window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  // The messages handled above can set these flags; a nonzero answer asks the run to stop.
  return (dialog->renderDue || dialog->checkDue || dialog->okPending || dialog->newCracksDue || dialog->result != 0)
             ? 1
             : 0;
}

}  // namespace

bool RenderPreview(EffectDialog* dialog) {
  // A message dispatched during a render can lead back here, and a second run must not share the
  // work image.
  if (dialog->rendering || !dialog->sessionOpen) return false;
  const HostImage& image = *dialog->image;
  if (!dialog->work.frame && !CopyImage(image, &dialog->work)) return false;
  dialog->rendering = true;
  EffectDialog* outer = renderingDialog;
  renderingDialog = dialog;
  bool completed = false;
  for (;;) {
    if (dialog->checkDue) {
      dialog->checkDue = false;
      std::string text;
      char* parms = dialog->module->getParms(&dialog->context);
      if (parms) text = parms;
      FreeModuleText(parms);
      dialog->currentParms = text;
    }
    // Cleared before the parameters are copied, so that a change arriving during the run sets it
    // again and is not lost.
    dialog->renderDue = false;
    std::string parms = dialog->currentParms;
    // Each pass starts from the original pixels, since work may hold a stopped run's partial
    // result or, after a swap, an older preview.
    CopyFramePixels(image.frame, dialog->work.frame, image.height, image.width * image.bytesPerPixel);
    RunOutcome outcome = RunModuleEffect(*dialog->module, parms.c_str(), image.frame, dialog->work.frame,
                                         image.bytesPerPixel, image.resolution, dialog->rect, PreviewProgress);
    // These requests outrank the result: even a finished run is dropped here.
    if (dialog->result != 0 || dialog->okPending || dialog->newCracksDue) break;
    if (outcome == kRunStopped && (dialog->renderDue || dialog->checkDue)) {
      ++dialog->droppedRenders;
      continue;
    }
    if (outcome == kRunDone) {
      // The old preview's buffer becomes the next work image. After the first render that is an
      // empty one, so the next call copies the image again.
      std::swap(dialog->rendered, dialog->work);
      dialog->renderedParms = parms;
      ++dialog->renders;
      completed = true;
    }
    break;
  }
  renderingDialog = outer;
  dialog->rendering = false;
  // OK waits until the run has ended before it asks the module for its parameters. A result
  // already set, such as a cancel, wins.
  if (dialog->okPending && dialog->result == 0) {
    dialog->okPending = false;
    char* text = dialog->module->getParms(&dialog->context);
    dialog->acceptedParms = text ? text : "";
    FreeModuleText(text);
    dialog->result = IDOK;
  }
  // `rendering` is already false here, so a render started from this call is not refused.
  if (dialog->newCracksDue && dialog->result == 0) {
    dialog->newCracksDue = false;
    DrawNewCracks(dialog);
  }
  if (completed) UpdateShownPreview(dialog);
  return completed;
}

void UpdateShownPreview(EffectDialog* dialog) {
  // Until a first render completes, the untouched image is shown.
  const HostImage& shownImage = dialog->rendered.frame ? dialog->rendered : *dialog->image;
  if (dialog->mode == kPreviewFit) {
    ScaleImageToFit(shownImage, kPreviewWidth, kPreviewHeight, &dialog->shown);
  } else {
    CropImage(shownImage, dialog->regionLeft, dialog->regionTop, kPreviewWidth, kPreviewHeight, &dialog->shown);
  }
  if (dialog->preview) InvalidateRect(dialog->preview, nullptr, FALSE);
}
