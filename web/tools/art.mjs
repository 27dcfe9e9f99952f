// The panel's pictures from their one-character-per-pixel sources: the
// standard 16-colour palette, with the button face ('.') left transparent so
// that the page's own button face shows through.
import fs from 'node:fs';
import path from 'node:path';

const PALETTE = {
  '#': 0x000000, r: 0x800000, g: 0x008000, y: 0x808000, b: 0x000080, p: 0x800080, t: 0x008080,
  '+': 0x808080, R: 0xff0000, G: 0x00ff00, Y: 0xffff00, B: 0x0000ff, P: 0xff00ff, T: 0x00ffff, W: 0xffffff,
};
const FACE = '.';
const PICTURES = ['bulb_201', 'arrow_210', 'arrow_211', 'arrow_212', 'arrow_213', 'arrow_214', 'arrow_215',
  'arrow_216', 'arrow_217'];

export function artPictures(artDir) {
  return PICTURES.map((name) => {
    const rows = fs.readFileSync(path.join(artDir, name + '.txt'), 'ascii').split('\n').filter((row) => row.length);
    const size = rows.length;
    const rgba = new Uint8Array(size * size * 4);
    rows.forEach((row, y) => {
      if (row.length !== size) throw new Error(`${name}: row ${y + 1} is not ${size} characters`);
      [...row].forEach((char, x) => {
        const i = 4 * (y * size + x);
        if (char === FACE) return;
        const colour = PALETTE[char];
        if (colour === undefined) throw new Error(`${name}: unknown pixel ${char} at ${x},${y}`);
        rgba.set([colour >> 16, (colour >> 8) & 0xff, colour & 0xff, 255], i);
      });
    });
    return { name, size, rgba };
  });
}
