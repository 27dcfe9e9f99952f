// The command line the page shows and the reading of a pasted one, under
// Node: the line the page writes reads back to its parts, the shell's
// quoting is undone as a shell undoes it (checked against /bin/sh), and a
// malformed line is refused with its reason.
//   node --test web/tests/command-line.test.mjs
import test from 'node:test';
import assert from 'node:assert';
import { execFileSync } from 'node:child_process';
import { commandLine, isCommandLine, readCommandLine, shellWords, shellWord } from '../src/command-line.js';

const SCALES = { minimum: 1, maximum: 16 };
const RESOLUTIONS = { minimum: 1, maximum: 100000 };
const read = (line) => readCommandLine(line, SCALES, RESOLUTIONS);

test('the line the page shows reads back to its string, resolution and scale', () => {
  for (const [input, output] of [['photo.jpg', 'photo-crazel.png'], ["it's mine (1).png", "it's mine (1)-crazel.png"],
    [undefined, undefined]]) {
    const line = commandLine({ text: '2 0.156 6 9 -17', resolution: 300, scale: 4, input, output });
    assert.ok(isCommandLine(line), line);
    assert.deepStrictEqual(read(line), { text: '2 0.156 6 9 -17', resolution: 300, scale: 4 }, line);
  }
  assert.strictEqual(commandLine({ text: '1 0.2 3 4 5', resolution: 72, scale: 2, input: 'a b.png', output: 'a b-crazel.png' }),
    "crazel --params \"1 0.2 3 4 5\" --resolution 72 --scale 2 'a b.png' 'a b-crazel.png'");
});

test('the recipe form, option values after =, quiet, auto and the tool by its path', () => {
  const cases = [
    ['"2 0.156 6 9 1" --scale 3 --resolution 96', { text: '2 0.156 6 9 1', scale: 3, resolution: 96 }],
    ["'2 0.156 6 9 1' --scale auto", { text: '2 0.156 6 9 1', scale: 'auto' }],
    ['"0 0.5 3 4 77"', { text: '0 0.5 3 4 77' }],
    ['/usr/local/bin/crazel -q --params="5 0.3 8 3 41" --scale=+2 --resolution=300 in.png out.png',
      { text: '5 0.3 8 3 41', scale: 2, resolution: 300 }],
    ['crazel --params "1 0.2 3 4 5" --params "2 0.2 3 4 5" a.png b.png', { text: '2 0.2 3 4 5' }],  // the last, as the tool
    ['  crazel   --resolution 1  --params  1\\ 0.2\\ 3\\ 4\\ 5  ', { text: '1 0.2 3 4 5', resolution: 1 }],
  ];
  for (const [line, parts] of cases) assert.deepStrictEqual(read(line), parts, line);
});

test('a bare parameter string is not a command line, a negative seed included', () => {
  for (const text of ['2 0.156 6 9 1', '2 0.156 6 9 -1400871539', 'garbage', '2 0,156 6 9 7', '']) {
    assert.strictEqual(isCommandLine(text), false, text);
  }
  for (const text of ['crazel', '"2 0.156 6 9 1"', '2 0.156 6 9 1 --scale 2']) assert.strictEqual(isCommandLine(text), true, text);
});

test('malformed lines are refused with the reason', () => {
  const cases = [
    ['crazel --params "2 0.156 6 9 1', /^a double quote is not closed$/],
    ["'2 0.156 6 9 1", /^a single quote is not closed$/],
    ['"2 0.156 6 9 1" --scale', /^--scale needs a value$/],
    ['"2 0.156 6 9 1" --scale 17', /^--scale 17: use a whole number in 1\.\.16, or auto$/],
    ['"2 0.156 6 9 1" --scale 2.5', /^--scale 2\.5: use a whole number in 1\.\.16, or auto$/],
    ['"2 0.156 6 9 1" --resolution 0', /^--resolution 0: use a whole number in 1\.\.100000 pixels per inch$/],
    ['"2 0.156 6 9 1" --resolution=', /^--resolution : use a whole number/],
    ['crazel --params "2 0.156 6 9 1" --spacing 12 a.png b.png', /^--spacing is not taken here: the page reads --params, --scale and --resolution$/],
    ['crazel --params "2 0.156 6 9 1" -j 4 a.png b.png', /^-j is not taken here/],
    ['"2 0.156 6 9 1" extra --scale 2', /^"extra" after the parameter string is not an option$/],
    ['"2 0.156 6 9 1" --params "2 0.156 6 9 1"', /^it has two parameter strings$/],
    ['crazel --scale 2 a.png b.png', /^it has no parameter string/],
  ];
  for (const [line, reason] of cases) {
    const result = read(line);
    assert.ok(result.error, line + ': refused');
    assert.match(result.error, reason, line);
  }
});

test('the words are those a POSIX shell gives, and a word the page writes stays one word', () => {
  const lines = [
    `a 'b c' "d \\"e\\" \\$f \\x" g\\ h 'i'"j"k "" ''`,
    `crazel --params "2 0.156 6 9 1" --scale 2 'it'\\''s.png' out.png`,
  ];
  for (const line of lines) {
    const shell = execFileSync('/bin/sh', ['-c', `for w in ${line}; do printf '%s\\n' "[$w]"; done`], { encoding: 'utf8' });
    assert.deepStrictEqual(shellWords(line).words.map((w) => `[${w}]`), shell.trim().split('\n'), line);
  }
  for (const word of ['plain.png', "it's.png", 'a b', '$HOME', 'x"y', '']) {
    assert.deepStrictEqual(shellWords(shellWord(word)).words, [word], word);
  }
});
