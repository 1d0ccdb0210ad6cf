// The reverb in an audio graph: an AudioWorkletNode running worklet.js, for
// the page's live playback (an AudioContext at 48 kHz) and for rendering
// through the same path offline (an OfflineAudioContext, as the tests do).
import { SAMPLE_RATE } from './reverb.js';

const loaded = new WeakMap();  // context -> the worklet's module added

export function addReverbWorklet(context) {
    if (context.sampleRate !== SAMPLE_RATE) {
        throw new Error(`the reverb runs at ${SAMPLE_RATE} Hz, not ${context.sampleRate} Hz`);
    }
    if (!loaded.has(context)) loaded.set(context, context.audioWorklet.addModule(new URL('./worklet.js', import.meta.url)));
    return loaded.get(context);
}

// A stereo node with one stereo input (a mono input feeds both sides),
// started settled with the values and fader. `ready` resolves once the
// player is running in the audio thread; after inputEnded(), onDiedAway is
// called once the tail has died away as the render tool's does.
export async function reverbNode(context, wasmModule, values, fader) {
    await addReverbWorklet(context);
    const node = new AudioWorkletNode(context, 'spindrift', {
        numberOfInputs: 1,
        numberOfOutputs: 1,
        outputChannelCount: [2],
        channelCount: 2,
        channelCountMode: 'explicit',
        channelInterpretation: 'speakers',
        processorOptions: { module: wasmModule, values, fader },
    });
    const reverb = {
        node,
        setParam: (index, value) => node.port.postMessage({ type: 'param', index, value }),
        setFader: (value) => node.port.postMessage({ type: 'fader', value }),
        inputEnded: () => node.port.postMessage({ type: 'ended' }),
        onDiedAway: null,
    };
    reverb.ready = new Promise((resolve, reject) => {
        node.port.onmessage = ({ data }) => {
            if (data.type === 'ready') resolve(data);
            else if (data.type === 'died-away') reverb.onDiedAway?.();
        };
        node.onprocessorerror = () => reject(new Error('the reverb stopped in the audio thread'));
    });
    return reverb;
}
