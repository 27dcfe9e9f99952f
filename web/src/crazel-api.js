// A small host over the module's entry points, the way an image editor uses
// them: FXQuery, FXBeginEffect / FXApplyEffect / FXEndEffect on a context
// record laid out byte for byte as the module reads it, FXGetParms for the
// parameter string out, and a progress function whose answer stops a run.
// Runs in a Web Worker (importScripts) and under Node (require).
(function (root) {
  'use strict';

  // The host records, in the order the module lists their layouts.
  const RECORDS = ['effect', 'parmsContext', 'queryBlock'];
  const FILL_COLOR_BYTES = 44;
  const FIELDS = ['direction', 'crackSpacing', 'crackDepth', 'brightness', 'seed'];

  class CrazelApi {
    constructor(module) {
      this.module = module;
      this.onProgress = null;
      // Each record's size and field offsets (32-bit little-endian fields),
      // as the module lays the record out.
      this.records = {};
      RECORDS.forEach((record, r) => {
        const fields = {};
        for (let i = 0; module._PageRecordFieldName(r, i); ++i) {
          fields[this.readText(module._PageRecordFieldName(r, i))] = module._PageRecordFieldOffset(r, i);
        }
        this.records[record] = fields;
      });
      // The host's progress function: (value, total, flag) -> non-zero to stop.
      this.progressProc = module.addFunction((value, total, flag) => {
        return this.onProgress && this.onProgress(value, total, flag) ? 1 : 0;
      }, 'iiii');
    }

    // Views are taken afresh: growing memory replaces the buffer. With
    // threads any thread may grow it, so the memory itself is asked.
    bytes() {
      const memory = this.module.wasmMemory;
      return memory ? new Uint8Array(memory.buffer) : this.module.HEAPU8;
    }
    words() { return new Int32Array(this.bytes().buffer); }

    // Threads running module code now: the caller's and the pool's busy
    // workers (1 for the single-thread module).
    runningThreads() {
      const pool = this.module.PThread;
      return 1 + (pool ? pool.runningWorkers.length : 0);
    }
    setWord(address, value) { this.words()[address >> 2] = value; }
    word(address) { return this.words()[address >> 2]; }

    allocate(size) {
      const address = this.module._malloc(size);
      if (!address) throw new RangeError('out of memory');
      this.bytes().fill(0, address, address + size);
      return address;
    }

    // A zero-terminated copy of a parameter string (bytes as they are: the
    // module reads ANSI text; a parameter string is plain ASCII).
    text(string) {
      const address = this.allocate(string.length + 1);
      const heap = this.bytes();
      for (let i = 0; i < string.length; ++i) heap[address + i] = string.charCodeAt(i) & 0xff;
      return address;
    }
    readText(address) {
      const heap = this.bytes();
      let end = address;
      while (heap[end]) ++end;
      return String.fromCharCode.apply(null, heap.subarray(address, end));
    }

    // The module's parameter and direction tables: each field's range,
    // default and description, and each direction's value, compass name,
    // grid place and picture, for controls that restate none of them.
    tables() {
      const m = this.module;
      const parms = {};
      FIELDS.forEach((name, i) => {
        parms[name] = {
          minimum: m._PageParmInfo(i, 0), maximum: m._PageParmInfo(i, 1), defaultValue: m._PageParmInfo(i, 2),
          description: this.readText(m._PageParmDescription(i)),
        };
      });
      const directions = [];
      for (let i = 0; m._PageDirectionName(i); ++i) {
        directions.push({
          value: m._PageDirectionInfo(i, 0), name: this.readText(m._PageDirectionName(i)),
          row: m._PageDirectionInfo(i, 1), column: m._PageDirectionInfo(i, 2), picture: m._PageDirectionInfo(i, 3),
        });
      }
      const resolution = { minimum: m._PageResolutionInfo(0), maximum: m._PageResolutionInfo(1) };
      return { parms, directions, resolution };
    }

    // FXQuery(code, block, answer): {known, answer}.
    query(code, parameterString, resolution) {
      const QUERY_BLOCK = this.records.queryBlock;
      const block = this.allocate(QUERY_BLOCK.size + 4);
      const answer = block + QUERY_BLOCK.size;
      const text = parameterString == null ? 0 : this.text(parameterString);
      this.setWord(block + QUERY_BLOCK.resolution, resolution);
      this.setWord(block + QUERY_BLOCK.paramString, text);
      this.setWord(answer, -1);
      const known = this.module._FXQuery(code, block, answer) === 1;
      const result = { known, answer: this.word(answer) };
      if (text) this.module._free(text);
      this.module._free(block);
      return result;
    }

    // The five parameters as the module reads a parameter string (none: the
    // defaults with the clock's seed).
    readParameters(parameterString, resolution) {
      const EFFECT = this.records.effect;
      const context = this.allocate(EFFECT.size);
      const text = parameterString == null ? 0 : this.text(parameterString);
      try {
        this.setWord(context + EFFECT.resolution, resolution);
        if (this.module._FXBeginEffect(context, text) !== 1) throw new RangeError('out of memory');
        const record = this.word(context + EFFECT.parms);
        const fields = {};
        FIELDS.forEach((name, i) => { fields[name] = this.word(record + 4 * i); });
        this.module._FXEndEffect(context);
        return fields;
      } finally {
        if (text) this.module._free(text);
        this.module._free(context);
      }
    }

    // The parameter string FXGetParms writes for these parameters.
    writeParameters(fields, resolution) {
      const { effect: EFFECT, parmsContext: PARMS_CONTEXT } = this.records;
      const effect = this.allocate(EFFECT.size);
      const session = this.allocate(PARMS_CONTEXT.size);
      try {
        if (this.module._FXBeginEffect(effect, 0) !== 1) throw new RangeError('out of memory');
        const record = this.word(effect + EFFECT.parms);
        FIELDS.forEach((name, i) => this.setWord(record + 4 * i, fields[name] | 0));
        this.setWord(session + PARMS_CONTEXT.resolution, resolution);
        this.setWord(session + PARMS_CONTEXT.parms, record);
        const written = this.module._FXGetParms(session);
        this.module._FXEndEffect(effect);
        if (!written) throw new RangeError('out of memory');
        const result = this.readText(written);
        this.module._ReleaseParameterString(written);
        return result;
      } finally {
        this.module._free(session);
        this.module._free(effect);
      }
    }

    // The tool's check of a parameter string a user typed: { ok, message }
    // (the reason, naming the field and its range, when it is refused).
    checkParameters(parameterString) {
      const size = this.module._PageParameterMessageSize();
      const message = this.allocate(size);
      const text = this.text(parameterString);
      try {
        const ok = this.module._PageCheckParameters(text, message) === 1;
        return { ok, message: ok ? '' : this.readText(message) };
      } finally {
        this.module._free(text);
        this.module._free(message);
      }
    }

    // The seed the tool takes from a picture given none: from the image's
    // width, height, bytes per pixel and first rows (`pixels`, rows without
    // padding; only the first rows are read).
    pictureSeed(width, height, bytesPerPixel, pixels) {
      const rows = Math.min(height, this.module._PagePictureSeedRows());
      const bytes = rows * width * bytesPerPixel;
      const copy = this.allocate(Math.max(bytes, 1));
      try {
        this.bytes().set(pixels.subarray(0, bytes), copy);
        return this.module._PagePictureSeed(width, height, bytesPerPixel, copy);
      } finally {
        this.module._free(copy);
      }
    }

    // The crack scale's range, and the N that `auto` picks for a size.
    crackScaleRange() { return { minimum: this.module._PageCrackScaleInfo(0), maximum: this.module._PageCrackScaleInfo(1) }; }
    autoCrackScale(width, height) { return this.module._PageAutoCrackScale(width, height); }

    // Source and destination frames of one image (1, 3 or 4 bytes a pixel).
    // Throws RangeError when the memory cannot hold them.
    createImage(width, height, bytesPerPixel) {
      const source = this.module._CreateHostFrame(width, height, bytesPerPixel);
      const destination = source ? this.module._CreateHostFrame(width, height, bytesPerPixel) : 0;
      const lineBuffer = destination ? this.module._malloc(width * bytesPerPixel) : 0;
      if (!lineBuffer) {
        if (destination) this.module._DestroyHostFrame(destination);
        if (source) this.module._DestroyHostFrame(source);
        throw new RangeError('image too large for memory');
      }
      return { width, height, bytesPerPixel, source, destination, lineBuffer };
    }

    destroyImage(image) {
      this.module._free(image.lineBuffer);
      this.module._DestroyHostFrame(image.destination);
      this.module._DestroyHostFrame(image.source);
    }

    // The frames' pixels, rows without padding (valid until memory grows).
    sourcePixels(image) { return this.framePixels(image, image.source); }
    resultPixels(image) { return this.framePixels(image, image.destination); }
    framePixels(image, frame) {
      const address = this.module._HostFramePixel(frame, 0, 0);
      return this.bytes().subarray(address, address + image.width * image.height * image.bytesPerPixel);
    }

    // One effect run over `rect` (default: the whole image) at crack scale
    // `scale` (default 1): the destination starts as a copy of the source, as
    // a host passes it. `onProgress` (value, total) answers true to stop.
    // Returns true when the run reached its end, false when it stopped or
    // failed.
    render(image, parameterString, resolution, onProgress, options) {
      const EFFECT = this.records.effect;
      const rect = (options && options.rect) || [0, 0, image.width - 1, image.height - 1];
      const fill = (options && options.fillColor) || null;
      this.resultPixels(image).set(this.sourcePixels(image));
      const context = this.allocate(EFFECT.size);
      const text = parameterString == null ? 0 : this.text(parameterString);
      const rectWidth = rect[2] - rect[0] + 1;
      const lineBuffer = rectWidth === image.width ? image.lineBuffer
        : this.allocate(Math.max(rectWidth, 1) * image.bytesPerPixel + 16);
      try {
        this.setWord(context + EFFECT.progressProc, this.progressProc);
        this.setWord(context + EFFECT.srcFrame, image.source);
        this.setWord(context + EFFECT.dstFrame, image.destination);
        this.setWord(context + EFFECT.resolution, resolution);
        this.setWord(context + EFFECT.bytesPerPixel, image.bytesPerPixel);
        this.setWord(context + EFFECT.lineBuffer, lineBuffer);
        rect.forEach((bound, i) => this.setWord(context + EFFECT.rect + 4 * i, bound));
        if (fill) this.bytes().set(fill.subarray(0, FILL_COLOR_BYTES), context + EFFECT.fillColor);
        this.onProgress = onProgress || null;
        // FXBeginEffect, FXApplyEffect and FXEndEffect, at the crack scale.
        return this.module._PageApplyEffectAtCrackScale(context, text, (options && options.scale) || 1) === 1;
      } finally {
        this.onProgress = null;
        if (lineBuffer !== image.lineBuffer) this.module._free(lineBuffer);
        if (text) this.module._free(text);
        this.module._free(context);
      }
    }
  }

  const api = { CrazelApi };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.CrazelApi = CrazelApi;
})(typeof self !== 'undefined' ? self : this);
