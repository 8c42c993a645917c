import { afterEach, describe, expect, it, vi } from "vitest";
import {
  FIRST_SOUND_DELAY_MS,
  openOutputWhenQuiet,
  playCompletionSound,
  QUIET_BEFORE_OPENING_MS,
} from "./completionSound";

type Call = [string, ...unknown[]];

// A recording stand-in for the Web Audio graph: every parameter automation and start/stop is logged.
function fakeAudio(sampleRate = 48_000) {
  const log: Call[] = [];
  const param = (name: string) => ({
    setValueAtTime: (value: number, at: number) => log.push([`${name}.set`, value, at]),
    exponentialRampToValueAtTime: (value: number, at: number) => log.push([`${name}.ramp`, value, at]),
  });
  let gains = 0;
  const node = (name: string) => ({
    connect: vi.fn(),
    start: (at: number) => log.push([`${name}.start`, at]),
    stop: (at: number) => log.push([`${name}.stop`, at]),
  });
  const buffers: Float32Array[] = [];
  class FakeContext {
    currentTime = 2;
    sampleRate = sampleRate;
    destination = {};
    createOscillator() {
      return { ...node("tone"), type: "", frequency: param("tone.frequency"), onended: null };
    }
    createGain() {
      const name = gains++ === 0 ? "toneGain" : "clickGain";
      return { connect: vi.fn(), gain: param(`${name}.gain`) };
    }
    createBuffer(channels: number, frames: number) {
      const data = new Float32Array(frames);
      buffers.push(data);
      log.push(["buffer", channels, frames]);
      return { getChannelData: () => data };
    }
    createBufferSource() {
      return { ...node("click"), buffer: null };
    }
    close() {
      return Promise.resolve();
    }
  }
  return { FakeContext, log, buffers };
}

/** Fake audio installed as the page's, counting the contexts opened; timers are faked too. */
function countedContexts() {
  const { FakeContext, log } = fakeAudio();
  const counts = { opened: 0, log };
  class CountingContext extends FakeContext {
    constructor() {
      super();
      counts.opened += 1;
    }
  }
  vi.stubGlobal("AudioContext", CountingContext);
  vi.useFakeTimers();
  return counts;
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("playCompletionSound", () => {
  it("plays a falling sine tone and a short noise click that start together", () => {
    const { FakeContext, log, buffers } = fakeAudio();
    vi.stubGlobal("AudioContext", FakeContext);
    vi.useFakeTimers();
    playCompletionSound();
    vi.runAllTimers();
    expect(log).toEqual(
      expect.arrayContaining<Call>([
        ["tone.frequency.set", 180, 2],
        ["tone.frequency.ramp", 60, 2.04],
        ["toneGain.gain.set", 0.4, 2],
        ["toneGain.gain.ramp", 0.001, 2.06],
        ["buffer", 1, 960],
        ["clickGain.gain.set", 0.08, 2],
        ["clickGain.gain.ramp", 0.001, 2.02],
        ["tone.start", 2],
        ["tone.stop", 2.06],
        ["click.start", 2],
        ["click.stop", 2.02],
      ]),
    );
    expect(buffers[0].every((sample) => sample >= -1 && sample < 1)).toBe(true);
    expect(new Set(buffers[0]).size).toBeGreaterThan(100);
  });

  it("is silent without an audio context or when the platform throws", () => {
    vi.useFakeTimers();
    vi.stubGlobal("AudioContext", undefined);
    expect(() => {
      playCompletionSound();
      vi.runAllTimers();
    }).not.toThrow();
    vi.stubGlobal(
      "AudioContext",
      class {
        constructor() {
          throw new Error("no audio device");
        }
      },
    );
    expect(() => {
      playCompletionSound();
      vi.runAllTimers();
    }).not.toThrow();
  });
});

describe("the output context", () => {
  it("is opened once and reused by later sounds", () => {
    const contexts = countedContexts();
    // The first sound waits for the frame showing the completion; the next ones play at once.
    playCompletionSound();
    expect(contexts.opened).toBe(0);
    vi.advanceTimersByTime(FIRST_SOUND_DELAY_MS);
    expect(contexts.opened).toBe(1);
    playCompletionSound();
    playCompletionSound();
    expect(contexts.opened).toBe(1);
  });
});

describe("opening the output ahead of the first sound", () => {
  it("waits for a pause in the user's input, then opens it once, and the first sound plays at once", () => {
    const contexts = countedContexts();
    const page = new EventTarget();
    const stop = openOutputWhenQuiet(page);
    vi.advanceTimersByTime(QUIET_BEFORE_OPENING_MS - 1);
    page.dispatchEvent(new Event("keydown"));
    vi.advanceTimersByTime(QUIET_BEFORE_OPENING_MS - 1);
    expect(contexts.opened).toBe(0);
    vi.advanceTimersByTime(1);
    expect(contexts.opened).toBe(1);
    playCompletionSound();
    expect(contexts.log).toContainEqual(["tone.start", 2]);
    vi.runAllTimers();
    expect(contexts.opened).toBe(1);
    stop();
  });
});
