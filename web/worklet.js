// The live reverb: an AudioWorkletProcessor that runs each 128-frame render
// quantum through a player as two 64-frame blocks. A worklet cannot fetch:
// the page hands over the compiled wasm module in processorOptions, with the
// values and fader to start from (settled, as the offline render starts).
// Messages from the page change a parameter or the fader between quanta;
// once the page says its sound has ended, the output goes through the
// render tool's tail gate, and the worklet says when the tail has died away.
import { BLOCK_FRAMES, Engine, Player } from './reverb.js';

class SpindriftProcessor extends AudioWorkletProcessor {
    constructor(options) {
        super();
        const { module, values, fader } = options.processorOptions;
        this.engine = Engine.instantiate(module);
        this.player = new Player(this.engine, values, { fader });
        this.gate = 0;
        this.port.onmessage = ({ data }) => {
            if (data.type === 'param') this.player.setParam(data.index, data.value);
            else if (data.type === 'fader') this.player.setFader(data.value);
            else if (data.type === 'ended' && !this.gate) this.gate = this.engine.exports.sd_gate_new();
        };
        this.port.postMessage({ type: 'ready', settled: this.player.settled });
    }

    process(inputs, outputs) {
        const input = inputs[0], output = outputs[0];
        const frames = output[0].length;
        // No input connected (or it ended) is silence; mono feeds both sides.
        const inLeft = input.length > 0 ? input[0] : null;
        const inRight = input.length > 1 ? input[1] : inLeft;
        const block = this.player.block;
        for (let at = 0; at < frames; at += BLOCK_FRAMES) {
            if (inLeft) {
                block.set(inLeft.subarray(at, at + BLOCK_FRAMES), 0);
                block.set(inRight.subarray(at, at + BLOCK_FRAMES), BLOCK_FRAMES);
            } else {
                block.fill(0);
            }
            this.player.processBlock();
            if (this.gate) this.watchTail();
            output[0].set(block.subarray(0, BLOCK_FRAMES), at);
            if (output.length > 1) output[1].set(block.subarray(BLOCK_FRAMES), at);
        }
        return true;
    }

    watchTail() {
        const x = this.engine.exports;
        x.sd_gate_take(this.gate, this.player.blockPointer, 0, BLOCK_FRAMES);
        if (!x.sd_gate_closed(this.gate)) return;
        x.sd_gate_delete(this.gate);
        this.gate = 0;
        this.port.postMessage({ type: 'died-away' });
    }
}

registerProcessor('spindrift', SpindriftProcessor);
