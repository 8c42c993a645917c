// The short "thock" played when a task is completed: a falling sine tone with a burst of noise on
// top. Synthesized with Web Audio; when audio is unavailable or anything fails, nothing plays.

type AudioContextConstructor = new () => AudioContext;

function audioContextConstructor(): AudioContextConstructor | undefined {
  const scope = globalThis as {
    AudioContext?: AudioContextConstructor;
    webkitAudioContext?: AudioContextConstructor;
  };
  return scope.AudioContext ?? scope.webkitAudioContext;
}

// One output context serves every sound: opening a new one per completion costs tens of
// milliseconds on the click that completes a task.
let shared: { context: AudioContext; maker: AudioContextConstructor } | undefined;

function outputContext(): AudioContext | undefined {
  const Context = audioContextConstructor();
  if (!Context) return undefined;
  if (!shared || shared.maker !== Context || shared.context.state === "closed") {
    shared = { context: new Context(), maker: Context };
  }
  const { context } = shared;
  if (context.state === "suspended") void context.resume().catch(() => {});
  return context;
}

/**
 * How long a sound waits when the output is not open yet. Opening it (its first node) starts the
 * engine's media framework, which holds the page for a few hundred milliseconds in WebKitGTK: by
 * then the frame showing the completed task is on screen. Sounds on an open output play at once.
 */
export const FIRST_SOUND_DELAY_MS = 150;

/** How long the page must have had no input before the output is opened ahead of any sound. */
export const QUIET_BEFORE_OPENING_MS = 2000;

function openOutput(): void {
  try {
    outputContext()?.createGain();
  } catch {
    // Opened, or not, by the first sound.
  }
}

/**
 * Opens the output once the page has had no input for a moment, so that the first completion
 * does not hold the page while it opens; returns a function that stops waiting.
 */
export function openOutputWhenQuiet(target: EventTarget = window): () => void {
  const inputs = ["pointerdown", "keydown", "wheel"];
  let timer = setTimeout(open, QUIET_BEFORE_OPENING_MS);
  const wait = () => {
    clearTimeout(timer);
    timer = setTimeout(open, QUIET_BEFORE_OPENING_MS);
  };
  function stop() {
    clearTimeout(timer);
    for (const type of inputs) target.removeEventListener(type, wait, true);
  }
  function open() {
    stop();
    openOutput();
  }
  for (const type of inputs) target.addEventListener(type, wait, true);
  return stop;
}

export function playCompletionSound(): void {
  const open = shared && shared.maker === audioContextConstructor() && shared.context.state !== "closed";
  if (open) play();
  else setTimeout(play, FIRST_SOUND_DELAY_MS);
}

function play(): void {
  try {
    const context = outputContext();
    if (!context) return;
    const t = context.currentTime;

    const tone = context.createOscillator();
    const toneGain = context.createGain();
    tone.type = "sine";
    tone.frequency.setValueAtTime(180, t);
    tone.frequency.exponentialRampToValueAtTime(60, t + 0.04);
    toneGain.gain.setValueAtTime(0.4, t);
    toneGain.gain.exponentialRampToValueAtTime(0.001, t + 0.06);
    tone.connect(toneGain);
    toneGain.connect(context.destination);

    const frames = Math.round(0.02 * context.sampleRate);
    const buffer = context.createBuffer(1, frames, context.sampleRate);
    const samples = buffer.getChannelData(0);
    for (let i = 0; i < frames; i++) samples[i] = Math.random() * 2 - 1;
    const click = context.createBufferSource();
    const clickGain = context.createGain();
    click.buffer = buffer;
    clickGain.gain.setValueAtTime(0.08, t);
    clickGain.gain.exponentialRampToValueAtTime(0.001, t + 0.02);
    click.connect(clickGain);
    clickGain.connect(context.destination);

    tone.start(t);
    tone.stop(t + 0.06);
    click.start(t);
    click.stop(t + 0.02);
  } catch {
    // A sound is never worth an error.
  }
}
