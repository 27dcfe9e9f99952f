// The render life cycle of the page, without the page: which render is
// wanted, which one the worker runs, whether the wanted one waits for it,
// which settings failed, and whether a download waits for its result.
//
// A render's key is what its result is the result of: { imageId, text,
// resolution, scale }, or null while there is no picture. Each function takes
// the state and the key of the settings shown now, changes the state and
// returns the steps for the page to carry out, in order:
//   { step: 'stop', id }        tell a running render that `id` is wanted now
//                               (0: none); only where renders can be stopped
//   { step: 'wait' }            (re)start the delay before a render of newer settings
//   { step: 'send', id, key }   give the worker render `id`
//   { step: 'phase', phase }    'rendering', 'ready' or 'empty'
//   { step: 'show' }            the finished render is the wanted one: show it
//   { step: 'failed' }          the wanted render failed: say so
//   { step: 'save' }            save the result of the settings shown
//   { step: 'download-waits' }  the download follows the render

// `canStop`: the page shares memory with the worker, so that a running
// render can be told to stop; without it the wanted render waits for the
// running one to end.
export function newRenderState(canStop) {
  return {
    canStop,
    nextId: 1,
    wanted: 0,        // id of the render the page waits for
    running: 0,       // id the worker is busy with, 0 when idle
    queued: false,    // the wanted render waits for the running one
    due: false,       // newer settings wait for their delay
    result: null,     // the key of the latest result shown
    failed: null,     // the key of a render that failed, not tried again
    downloadWaiting: false,  // Download was asked for before its result existed
  };
}

export const sameKey = (a, b) => !!a && !!b && a.imageId === b.imageId && a.text === b.text
  && a.resolution === b.resolution && a.scale === b.scale;

// Whether the latest result is that of the settings shown.
export const resultIsShown = (state, key) => sameKey(state.result, key);

// The settings changed: a render follows after the delay; one running of
// older settings stops now.
export function settingsChanged(state, key) {
  if (!key) return [];
  state.failed = null;
  state.due = true;
  const steps = state.canStop && state.running ? [{ step: 'stop', id: 0 }] : [];
  steps.push({ step: 'wait' });
  return steps;
}

// The delay after a change is over.
export function delayEnded(state, key) {
  state.due = false;
  return startRender(state, key);
}

// A render of the settings shown, unless their result is already there.
export function startRender(state, key) {
  if (!key) return [];
  if (resultIsShown(state, key)) {
    state.wanted = 0;  // back to the settings shown: a render of others still running is not wanted
    return [{ step: 'phase', phase: 'ready' }];
  }
  const id = state.nextId++;
  state.wanted = id;
  const steps = state.canStop ? [{ step: 'stop', id }] : [];  // a running render stops at its next report
  state.queued = !!state.running && !state.canStop;
  steps.push({ step: 'phase', phase: 'rendering' });
  if (state.queued) return steps;
  state.running = id;
  steps.push({ step: 'send', id, key });
  return steps;
}

// The worker is done with render `id`, for whatever reason.
function renderEnded(state, id, key) {
  if (id !== state.running) return [];  // a newer render is already with the worker
  state.running = 0;
  if (state.queued) {
    state.queued = false;
    return startRender(state, key);
  }
  if (state.due) return [];  // a render of newer settings follows its delay
  // The settings changed while the worker was busy.
  if (key && !resultIsShown(state, key) && !sameKey(state.failed, key)) return startRender(state, key);
  return [{ step: 'phase', phase: key ? 'ready' : 'empty' }];
}

// Render `id` finished with the result of `resultKey`.
export function rendered(state, id, resultKey, key) {
  const steps = [];
  if (id === state.wanted) {
    state.result = resultKey;
    state.failed = null;
    steps.push({ step: 'show' });
    if (state.downloadWaiting && resultIsShown(state, key)) {
      state.downloadWaiting = false;
      steps.push({ step: 'save' });
    }
  }
  return steps.concat(renderEnded(state, id, key));
}

// Render `id` could not run (no memory, or the module refused it): the
// settings shown are not tried again until something changes.
export function renderFailed(state, id, key) {
  const steps = [];
  if (id === state.wanted) {
    state.failed = key;
    state.downloadWaiting = false;
    steps.push({ step: 'failed' });
  }
  return steps.concat(renderEnded(state, id, key));
}

// The worker had no picture for render `id` (the picture was refused).
export function renderSkipped(state, id, key) {
  state.failed = key;
  return renderEnded(state, id, key);
}

// Render `id` stopped because a newer one was wanted.
export function renderStopped(state, id, key) {
  return renderEnded(state, id, key);
}

// Download: the result of the settings shown, now or once it exists.
export function downloadAsked(state, key) {
  if (!key) return [];
  if (resultIsShown(state, key)) return [{ step: 'save' }];
  state.downloadWaiting = true;
  const steps = [{ step: 'download-waits' }];
  if (!state.due && !state.running) return steps.concat(startRender(state, key));
  return steps;
}

// A new picture: nothing of the last one is shown or saved; a render of it
// still running stops.
export function pictureChanged(state) {
  state.wanted = 0;
  state.result = null;
  state.failed = null;
  state.downloadWaiting = false;
  return state.canStop ? [{ step: 'stop', id: 0 }] : [];
}

// The picture was dropped (the worker had no memory for it).
export function pictureGone(state) {
  state.result = null;
  state.downloadWaiting = false;
  return [{ step: 'phase', phase: 'empty' }];
}
