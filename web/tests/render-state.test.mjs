// The page's render life cycle under Node, without a page: the steps each
// event gives, with and without a worker that can be told to stop.
//   node --test web/tests/render-state.test.mjs
import test from 'node:test';
import assert from 'node:assert';
import {
  newRenderState, settingsChanged, delayEnded, startRender, rendered, renderFailed, renderSkipped, renderStopped,
  downloadAsked, pictureChanged, pictureGone, resultIsShown, sameKey,
} from '../src/render-state.js';

const key = (text, imageId = 1) => ({ imageId, text, resolution: 72, scale: 1 });
const A = key('2 0.156 6 9 1');
const B = key('3 0.156 6 9 1');
// The steps' names, with the id of a stop and the text of a send.
const names = (steps) => steps.map((s) => (s.step === 'stop' ? `stop ${s.id}`
  : s.step === 'send' ? `send ${s.id} ${s.key.text}` : s.step === 'phase' ? s.phase : s.step));

test('a change renders after its delay; the result is shown once and the page is ready', () => {
  for (const canStop of [false, true]) {
    const s = newRenderState(canStop);
    assert.deepStrictEqual(names(settingsChanged(s, A)), ['wait']);
    assert.deepStrictEqual(names(delayEnded(s, A)), [...(canStop ? ['stop 1'] : []), 'rendering', `send 1 ${A.text}`]);
    assert.deepStrictEqual(names(rendered(s, 1, A, A)), ['show', 'ready']);
    assert.ok(resultIsShown(s, A));
    // The same settings again need no render.
    settingsChanged(s, A);
    assert.deepStrictEqual(names(delayEnded(s, A)), ['ready']);
  }
});

test('without a picture nothing is scheduled, started or saved', () => {
  const s = newRenderState(true);
  for (const steps of [settingsChanged(s, null), startRender(s, null), downloadAsked(s, null)]) assert.deepStrictEqual(steps, []);
  assert.strictEqual(s.nextId, 1);
});

test('a change while a render runs: stopped at once where it can be, else the newer one waits its turn', () => {
  // Stoppable: the running render is told to stop, the newer one goes to the worker behind it.
  let s = newRenderState(true);
  settingsChanged(s, A);
  delayEnded(s, A);
  assert.deepStrictEqual(names(settingsChanged(s, B)), ['stop 0', 'wait']);
  assert.deepStrictEqual(names(delayEnded(s, B)), ['stop 2', 'rendering', `send 2 ${B.text}`]);
  assert.deepStrictEqual(renderStopped(s, 1, B), [], 'the stopped render is not the running one any more');
  assert.deepStrictEqual(names(rendered(s, 2, B, B)), ['show', 'ready']);

  // Not stoppable: queued, and sent when the running one ends; its result is not shown.
  s = newRenderState(false);
  settingsChanged(s, A);
  delayEnded(s, A);
  assert.deepStrictEqual(names(settingsChanged(s, B)), ['wait']);
  assert.deepStrictEqual(names(delayEnded(s, B)), ['rendering']);
  assert.ok(s.queued);
  assert.deepStrictEqual(names(rendered(s, 1, A, B)), ['rendering', `send 3 ${B.text}`]);
  assert.strictEqual(s.result, null, 'the older result is not taken');
  assert.deepStrictEqual(names(rendered(s, 3, B, B)), ['show', 'ready']);
});

test('a render that ends while newer settings wait for their delay: nothing starts before the delay', () => {
  const s = newRenderState(false);
  settingsChanged(s, A);
  delayEnded(s, A);
  settingsChanged(s, B);
  // Still the wanted render: shown, as it is the newest result there is.
  assert.deepStrictEqual(names(rendered(s, 1, A, B)), ['show']);
  assert.ok(!resultIsShown(s, B));
  assert.deepStrictEqual(names(delayEnded(s, B)), ['rendering', `send 2 ${B.text}`]);
});

test('a render that ends when its settings are no longer shown starts theirs', () => {
  // A new picture while the last one's render runs, with no render of its own started yet.
  const next = key(A.text, 2);
  const s = newRenderState(false);
  settingsChanged(s, A);
  delayEnded(s, A);
  pictureChanged(s);
  assert.deepStrictEqual(names(rendered(s, 1, A, next)), ['rendering', `send 2 ${A.text}`]);
});

test('back to the settings shown while a render of others runs: that render is no longer wanted', () => {
  for (const canStop of [false, true]) {
    const s = newRenderState(canStop);
    settingsChanged(s, A);
    delayEnded(s, A);
    rendered(s, 1, A, A);
    settingsChanged(s, B);
    delayEnded(s, B);
    settingsChanged(s, A);
    assert.deepStrictEqual(names(delayEnded(s, A)), ['ready']);
    assert.strictEqual(s.wanted, 0, 'its reports no longer move the bar');
    const ended = canStop ? renderStopped(s, 2, A) : rendered(s, 2, B, A);
    assert.deepStrictEqual(names(ended), ['ready'], 'its result is not shown');
    assert.ok(resultIsShown(s, A));
  }
});

test('a failed render says so once and is not tried again until the settings change', () => {
  const s = newRenderState(true);
  settingsChanged(s, A);
  delayEnded(s, A);
  assert.deepStrictEqual(names(renderFailed(s, 1, A)), ['failed', 'ready']);
  assert.ok(sameKey(s.failed, A));
  assert.deepStrictEqual(names(startRender(s, A).filter((x) => x.step === 'send')), ['send 2 ' + A.text],
    'only a direct start (the download) tries again');
  renderFailed(s, 2, A);
  settingsChanged(s, B);
  assert.strictEqual(s.failed, null, 'a change clears it');
  // An older render failing is not the wanted one's failure.
  delayEnded(s, B);
  assert.deepStrictEqual(names(renderFailed(s, 2, B)), []);
});

test('a render the worker skipped (no picture there) is not asked for again', () => {
  const s = newRenderState(false);
  settingsChanged(s, A);
  delayEnded(s, A);
  assert.deepStrictEqual(names(renderSkipped(s, 1, A)), ['ready']);
  assert.ok(sameKey(s.failed, A));
});

test('Download saves the result of the settings shown: at once, or once it is rendered', () => {
  const cases = [
    // [what happens before Download, the steps of Download, the steps of the result]
    { name: 'result there', before: (s) => { settingsChanged(s, A); delayEnded(s, A); rendered(s, 1, A, A); },
      download: ['save'], after: null },
    { name: 'during the delay', before: (s) => settingsChanged(s, A), download: ['download-waits'],
      after: (s) => { delayEnded(s, A); return rendered(s, 1, A, A); }, afterSteps: ['show', 'save', 'ready'] },
    { name: 'while rendering', before: (s) => { settingsChanged(s, A); delayEnded(s, A); }, download: ['download-waits'],
      after: (s) => rendered(s, 1, A, A), afterSteps: ['show', 'save', 'ready'] },
    { name: 'idle, after a failure', before: (s) => { settingsChanged(s, A); delayEnded(s, A); renderFailed(s, 1, A); },
      download: ['download-waits', 'stop 2', 'rendering', `send 2 ${A.text}`],
      after: (s) => rendered(s, 2, A, A), afterSteps: ['show', 'save', 'ready'] },
  ];
  for (const c of cases) {
    const s = newRenderState(true);
    c.before(s);
    assert.deepStrictEqual(names(downloadAsked(s, A)), c.download, c.name);
    if (c.after) assert.deepStrictEqual(names(c.after(s)), c.afterSteps, c.name);
    assert.strictEqual(s.downloadWaiting, false, c.name);
  }
  // The result of other settings than those shown is not saved; a failure drops the waiting download.
  const s = newRenderState(false);
  settingsChanged(s, A);
  delayEnded(s, A);
  downloadAsked(s, A);
  settingsChanged(s, B);
  assert.deepStrictEqual(names(rendered(s, 1, A, B)), ['show']);
  assert.ok(s.downloadWaiting);
  delayEnded(s, B);
  assert.deepStrictEqual(names(renderFailed(s, 2, B)), ['failed', 'ready']);
  assert.strictEqual(s.downloadWaiting, false);
});

test('a new picture: the last one\'s render stops and its result is neither shown nor saved', () => {
  const next = key(A.text, 2);
  for (const canStop of [false, true]) {
    const s = newRenderState(canStop);
    settingsChanged(s, A);
    delayEnded(s, A);
    downloadAsked(s, A);
    assert.deepStrictEqual(names(pictureChanged(s)), canStop ? ['stop 0'] : []);
    const start = names(startRender(s, next));
    assert.deepStrictEqual(start, canStop ? ['stop 2', 'rendering', `send 2 ${A.text}`] : ['rendering']);
    const ended = names(rendered(s, 1, A, next));
    assert.deepStrictEqual(ended, canStop ? [] : ['rendering', `send 3 ${A.text}`], 'the old result is not shown');
    assert.strictEqual(s.result, null);
    assert.strictEqual(s.downloadWaiting, false);
  }
  const s = newRenderState(true);
  settingsChanged(s, A);
  delayEnded(s, A);
  rendered(s, 1, A, A);
  assert.deepStrictEqual(names(pictureGone(s)), ['empty']);
  assert.strictEqual(s.result, null);
  // A render ending with no picture leaves the page empty.
  settingsChanged(s, A);
  delayEnded(s, A);
  assert.deepStrictEqual(names(renderStopped(s, 2, null)), ['empty']);
});
