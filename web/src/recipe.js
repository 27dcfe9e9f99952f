// The recipe a download carries, in the forms crazel writes and reads back
// with --params-from: PNG text chunks and pHYs, a JPEG comment of three
// lines, and for WebP the same lines as the XMP packet's dc:description.

export const RECIPE_KEYS = { parameters: 'Crazel parameters', scale: 'Crazel scale', resolution: 'Crazel resolution' };

// `recipe`: { parameters, scale, resolution } (the crack scale used, the
// resolution in pixels per inch).
export function recipeText(recipe) {
  return {
    [RECIPE_KEYS.parameters]: recipe.parameters,
    [RECIPE_KEYS.scale]: String(recipe.scale),
    [RECIPE_KEYS.resolution]: String(recipe.resolution),
  };
}

export function recipeLines(recipe) {
  return Object.entries(recipeText(recipe)).map(([key, value]) => `${key}: ${value}`).join('\n');
}

const latin1 = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0) & 0xff);

let crcTable = null;
function crc32(bytes) {
  if (!crcTable) {
    crcTable = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c >>> 0;
    }
  }
  let crc = 0xffffffff;
  for (const b of bytes) crc = crcTable[(crc ^ b) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

function pngChunk(type, body) {
  const chunk = new Uint8Array(12 + body.length);
  const view = new DataView(chunk.buffer);
  view.setUint32(0, body.length);
  chunk.set(latin1(type), 4);
  chunk.set(body, 8);
  view.setUint32(8 + body.length, crc32(chunk.subarray(4, 8 + body.length)));
  return chunk;
}

// A PNG (from the encoder, IHDR first) with the recipe put in after its
// IHDR, as crazel writes it: the three text chunks, and pHYs of the
// resolution in pixels per metre.
export function withPngRecipe(png, recipe) {
  const perMetre = Math.round(recipe.resolution / 0.0254);
  const phys = new Uint8Array(9);
  new DataView(phys.buffer).setUint32(0, perMetre);
  new DataView(phys.buffer).setUint32(4, perMetre);
  phys[8] = 1;  // the unit is the metre
  const chunks = Object.entries(recipeText(recipe)).map(([key, value]) => pngChunk('tEXt', latin1(`${key}\0${value}`)));
  chunks.push(pngChunk('pHYs', phys));
  const ihdrEnd = 8 + 12 + new DataView(png.buffer, png.byteOffset).getUint32(8);
  const length = chunks.reduce((sum, chunk) => sum + chunk.length, 0);
  const out = new Uint8Array(png.length + length);
  out.set(png.subarray(0, ihdrEnd));
  let at = ihdrEnd;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  out.set(png.subarray(ihdrEnd), at);
  return out;
}

// A COM segment of `text` after the start of image and the APPn segments
// that follow it, where crazel puts it.
export function withJpegComment(jpeg, text) {
  const bytes = latin1(text);
  const comment = new Uint8Array(4 + bytes.length);
  comment.set([0xff, 0xfe, (bytes.length + 2) >> 8, (bytes.length + 2) & 0xff]);
  comment.set(bytes, 4);
  let at = 2;
  while (at + 4 <= jpeg.length && jpeg[at] === 0xff && (jpeg[at + 1] & 0xf0) === 0xe0) {
    at += 2 + ((jpeg[at + 2] << 8) | jpeg[at + 3]);
  }
  at = Math.min(at, jpeg.length);
  const out = new Uint8Array(jpeg.length + comment.length);
  out.set(jpeg.subarray(0, at));
  out.set(comment, at);
  out.set(jpeg.subarray(at), at + comment.length);
  return out;
}

const escapeXml = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

// The XMP packet crazel writes for a result with no XMP of its own.
export function recipeXmp(lines) {
  return '<?xpacket begin="\u00ef\u00bb\u00bf" id="W5M0MpCehiHzreSzNTczkc9d"?>'
    + '<x:xmpmeta xmlns:x="adobe:ns:meta/">'
    + '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
    + '<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">'
    + `<dc:description><rdf:Alt><rdf:li xml:lang="x-default">${escapeXml(lines)}</rdf:li></rdf:Alt></dc:description>`
    + '</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>';
}

// A WebP (simple or extended, from the browser's encoder) in the extended
// form with an XMP chunk holding `xmp` (Latin-1 text: the packet's UTF-8
// byte-order mark is written as its three bytes).
export function withWebpXmp(webp, xmp) {
  const view = new DataView(webp.buffer, webp.byteOffset, webp.byteLength);
  const fourcc = (at) => String.fromCharCode(...webp.subarray(at, at + 4));
  if (fourcc(0) !== 'RIFF' || fourcc(8) !== 'WEBP') throw new Error('the encoder made no WebP file');
  const chunks = [];
  for (let at = 12; at + 8 <= webp.length;) {
    const size = view.getUint32(at + 4, true);
    const end = Math.min(webp.length, at + 8 + size + (size & 1));
    chunks.push({ type: fourcc(at), bytes: webp.subarray(at, end) });
    at = end;
  }
  const pad = (bytes) => (bytes.length & 1 ? [...bytes, 0] : [...bytes]);
  const chunk = (type, body) => {
    const head = new Uint8Array(8);
    head.set(latin1(type));
    new DataView(head.buffer).setUint32(4, body.length, true);
    return Uint8Array.from([...head, ...pad(body)]);
  };
  let header;
  if (chunks[0] && chunks[0].type === 'VP8X') {
    header = chunks.shift().bytes.slice();
  } else {
    // The canvas's size and alpha from the bitstream's own header.
    const image = chunks.find((c) => c.type === 'VP8 ' || c.type === 'VP8L');
    if (!image) throw new Error('the encoder made no WebP image');
    const b = image.bytes;
    const bits = new DataView(b.buffer, b.byteOffset, b.byteLength);
    let width, height, alpha = false;
    if (image.type === 'VP8L') {
      const packed = bits.getUint32(9, true);
      width = (packed & 0x3fff) + 1;
      height = ((packed >>> 14) & 0x3fff) + 1;
      alpha = ((packed >>> 28) & 1) === 1;
    } else {
      width = (bits.getUint16(14, true) & 0x3fff);
      height = (bits.getUint16(16, true) & 0x3fff);
    }
    header = new Uint8Array(18);
    header.set(latin1('VP8X'));
    const h = new DataView(header.buffer);
    h.setUint32(4, 10, true);
    header[8] = alpha ? 0x10 : 0;
    for (let i = 0; i < 3; ++i) {
      header[12 + i] = ((width - 1) >> (8 * i)) & 0xff;
      header[15 + i] = ((height - 1) >> (8 * i)) & 0xff;
    }
  }
  header[8] |= 0x04;  // the XMP flag
  const body = [header, ...chunks.filter((c) => c.type !== 'XMP ').map((c) => c.bytes), chunk('XMP ', latin1(xmp))];
  const length = 4 + body.reduce((sum, part) => sum + part.length, 0);
  const out = new Uint8Array(8 + length);
  out.set(latin1('RIFF'));
  new DataView(out.buffer).setUint32(4, length, true);
  out.set(latin1('WEBP'), 8);
  let at = 12;
  for (const part of body) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}
