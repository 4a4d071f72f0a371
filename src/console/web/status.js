// What the page measures and tells, as window.quorv2 (for the tests and the README's figures).
export const status = {
  running: false,
  ended: null,        // the program's exit status once it has ended
  presents: 0,
  firstPresentMs: null,
  lastPresentMs: null,
  savesSynced: 0,
  storage: 'opening', // then 'kept', 'unavailable' or 'damaged'
  pressed: [],        // the codes of the latest keys the game took, from every source
  keyToPresentMs: [], // from a taken key's event to the next picture it produced
  errors: [],         // what the game reported on its error stream
  online: null,       // 'host', 'guest' or 'watcher'
  onlineCode: null,
  onlineStatus: [],   // what the online game said, in order
  onlineDelayMs: null,
  // { bytes, stored: 'storing', 'kept' or 'failed', problem, lastWait: the game's clock (s) at its
  // last wait, whose picture the page was left showing }
  recording: null,
};
window.quorv2 = status;
