// The command line that makes the page's image with the tool, and the
// reading of such a line pasted into the parameter field: the tool's own
// `crazel --params "STRING" --resolution R --scale N IN OUT`, or the recipe
// form `"STRING" --scale N --resolution R` that a result carries.

const PLAIN_WORD = /^[\w.,+@%/-]+$/;
// A word as a POSIX shell reads it back unchanged.
export const shellWord = (word) => (PLAIN_WORD.test(word) ? word : `'${word.replace(/'/g, "'\\''")}'`);

// { text, resolution, scale, input, output }: the tool's command for them
// (the files left out when there is no input's name).
export function commandLine({ text, resolution, scale, input, output }) {
  const files = input ? ` ${shellWord(input)} ${shellWord(output)}` : '';
  return `crazel --params "${text}" --resolution ${resolution} --scale ${scale}${files}`;
}

// Whether `text` is a command line or recipe rather than a bare parameter
// string: it names the tool, starts with a quote or has a long option. (A
// parameter string's seed may be negative, so a single dash tells nothing.)
export function isCommandLine(text) {
  const words = text.trim().split(/\s+/);
  return /^(.*\/)?crazel$/.test(words[0]) || /^["']/.test(words[0]) || words.some((w) => w.startsWith('--'));
}

// The words of a line as a POSIX shell splits them: quotes and backslashes
// taken away. Returns { words } or { error }.
export function shellWords(line) {
  const words = [];
  let word = null;  // null between words
  for (let i = 0; i < line.length; ++i) {
    const c = line[i];
    if (/\s/.test(c)) {
      if (word !== null) words.push(word);
      word = null;
    } else if (c === "'") {
      const end = line.indexOf("'", i + 1);
      if (end < 0) return { error: 'a single quote is not closed' };
      word = (word ?? '') + line.slice(i + 1, end);
      i = end;
    } else if (c === '"') {
      word = word ?? '';
      for (++i; i < line.length && line[i] !== '"'; ++i) {
        // Inside double quotes a backslash quotes only these.
        if (line[i] === '\\' && i + 1 < line.length && '"\\$`'.includes(line[i + 1])) ++i;
        word += line[i];
      }
      if (i >= line.length) return { error: 'a double quote is not closed' };
    } else if (c === '\\') {
      if (i + 1 < line.length) word = (word ?? '') + line[++i];
    } else {
      word = (word ?? '') + c;
    }
  }
  if (word !== null) words.push(word);
  return { words };
}

// A whole number as the tool takes it, in [low, high]; else null.
function wholeNumber(value, low, high) {
  if (!/^[+-]?\d+$/.test(value)) return null;
  const number = Number(value);
  return number >= low && number <= high ? number : null;
}

// The options a pasted line may have besides --params, --scale and
// --resolution: those that change nothing in the image.
const QUIET = ['-q', '--quiet'];

// The parts of a pasted line: { text, scale ('auto' or a number, if given),
// resolution (if given) } or { error } with the reason. `scaleRange` and
// `resolutionRange` are { minimum, maximum }.
export function readCommandLine(line, scaleRange, resolutionRange) {
  const split = shellWords(line.trim());
  if (split.error) return { error: split.error };
  const words = split.words;
  const tool = words.length && /^(.*\/)?crazel$/.test(words[0]);
  const found = {};
  let bare = null;  // the recipe's parameter string, without --params
  for (let i = tool ? 1 : 0; i < words.length; ++i) {
    const word = words[i];
    if (QUIET.includes(word)) continue;
    if (!word.startsWith('--') && !(word.startsWith('-') && /[a-z]/i.test(word[1] || ''))) {
      if (tool) continue;  // the tool's input and output files: the page has its own picture
      if (bare !== null) return { error: `"${word}" after the parameter string is not an option` };
      bare = word;
      continue;
    }
    const equals = word.indexOf('=');
    const name = equals > 0 ? word.slice(0, equals) : word;
    if (!['--params', '--scale', '--resolution'].includes(name)) {
      return { error: `${name} is not taken here: the page reads --params, --scale and --resolution` };
    }
    const value = equals > 0 ? word.slice(equals + 1) : words[++i];
    if (value === undefined) return { error: `${name} needs a value` };
    if (name === '--params') {
      found.text = value;
    } else if (name === '--scale') {
      const scale = value === 'auto' ? 'auto' : wholeNumber(value, scaleRange.minimum, scaleRange.maximum);
      if (scale === null) {
        return { error: `--scale ${value}: use a whole number in ${scaleRange.minimum}..${scaleRange.maximum}, or auto` };
      }
      found.scale = scale;
    } else {
      const resolution = wholeNumber(value, resolutionRange.minimum, resolutionRange.maximum);
      if (resolution === null) {
        return { error: `--resolution ${value}: use a whole number in ${resolutionRange.minimum}..`
          + `${resolutionRange.maximum} pixels per inch` };
      }
      found.resolution = resolution;
    }
  }
  if (bare !== null && found.text !== undefined) return { error: 'it has two parameter strings' };
  if (bare !== null) found.text = bare;
  if (found.text === undefined) return { error: 'it has no parameter string (--params "...")' };
  return found;
}
