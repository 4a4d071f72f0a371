// Sound: the speaker's samples from the game, after the first gesture only.
import { args } from './address.js';
import { status } from './status.js';

let audio = null;
let audioNode = null;  // held, so that no collector takes the processing node from the graph
let soundWanted = true;  // the game stops the output while it has nothing to play

export function sound(on) {
  soundWanted = on;
  if (!audio) return;
  if (on && !document.hidden) audio.resume(); else audio.suspend();
}

export function startAudio() {
  if (audio || !status.running || args.includes('--mute')) return;
  const AudioContextClass = window.AudioContext || window.webkitAudioContext;
  if (!AudioContextClass) return;
  try {
    audio = new AudioContextClass();
    Module._q2webAudioStart(audio.sampleRate);
    const node = audio.createScriptProcessor(1024, 0, 1);
    node.onaudioprocess = (event) => {
      const out = event.outputBuffer.getChannelData(0);
      const pointer = Module._q2webAudioRender(out.length);
      if (pointer) {
        out.set(HEAPF32.subarray(pointer >> 2, (pointer >> 2) + out.length));
      } else {
        out.fill(0);
      }
    };
    node.connect(audio.destination);
    audioNode = node;
    if (document.hidden) audio.suspend(); else audio.resume();
  } catch (error) {
    console.warn('Quorv-2: no sound (' + error + ')');
  }
}

export function tabHidden(hidden) {
  if (!audio) return;
  if (hidden) audio.suspend(); else if (soundWanted) audio.resume();
}

export function stopSound() {
  if (audio) audio.close();
  audio = null;
  audioNode = null;
}
