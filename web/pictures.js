// The page's pictures, drawn on canvases: level in dB over time of the input
// and the output, and the impulse response's level with its energy decay
// curve and decay times.
const FLOOR_DB = -90;

// The peak level in dB of each of `columns` stretches of the channels.
export function levelsDb(channels, columns) {
    const frames = channels[0].length;
    const levels = new Float32Array(columns).fill(FLOOR_DB);
    for (let c = 0; c < columns; ++c) {
        const from = Math.floor((c * frames) / columns), to = Math.floor(((c + 1) * frames) / columns);
        let peak = 0;
        for (const samples of channels) {
            for (let i = from; i < to; ++i) peak = Math.max(peak, Math.abs(samples[i]));
        }
        if (peak > 0) levels[c] = Math.max(FLOOR_DB, 20 * Math.log10(peak));
    }
    return levels;
}

function style(name) {
    return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

// Axes in dB (0 at the top, FLOOR_DB at the bottom) and seconds.
function frame(ctx, width, height, seconds, topDb = 0) {
    ctx.fillStyle = style('--picture-bg');
    ctx.fillRect(0, 0, width, height);
    ctx.strokeStyle = style('--grid');
    ctx.fillStyle = style('--muted');
    ctx.lineWidth = 1;
    ctx.font = '11px system-ui, sans-serif';
    for (let db = topDb; db >= FLOOR_DB; db -= 30) {
        const y = yOf(db, height, topDb);
        ctx.beginPath(); ctx.moveTo(0, y); ctx.lineTo(width, y); ctx.stroke();
        ctx.fillText(`${db} dB`, 4, Math.min(height - 4, y + 12));
    }
    const step = seconds > 20 ? 10 : seconds > 8 ? 2 : seconds > 2 ? 1 : 0.25;
    for (let s = step; s < seconds; s += step) {
        const x = (s / seconds) * width;
        ctx.beginPath(); ctx.moveTo(x, 0); ctx.lineTo(x, height); ctx.stroke();
        ctx.fillText(`${+s.toFixed(2)} s`, x + 3, height - 4);
    }
}

function yOf(db, height, topDb = 0) {
    return ((topDb - Math.max(FLOOR_DB, db)) / (topDb - FLOOR_DB)) * height;
}

function trace(ctx, levels, width, height, color, topDb = 0) {
    ctx.strokeStyle = color;
    ctx.lineWidth = 1.5;
    ctx.beginPath();
    levels.forEach((db, i) => {
        const x = ((i + 0.5) / levels.length) * width, y = yOf(db, height, topDb);
        if (i === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y);
    });
    ctx.stroke();
}

// Input and output level over time; the output may be missing (not rendered
// yet) and runs longer than the input by its tail.
export function drawLevels(canvas, rate, input, output) {
    const ctx = canvas.getContext('2d');
    const { width, height } = canvas;
    const frames = Math.max(input[0].length, output ? output[0].length : 0);
    frame(ctx, width, height, frames / rate);
    const columnsOf = (channels) => Math.max(1, Math.round((width * channels[0].length) / frames));
    const inputLevels = levelsDb(input, columnsOf(input));
    const span = (channels) => (channels[0].length / frames) * width;
    trace(ctx, inputLevels, span(input), height, style('--input'));
    if (output) trace(ctx, levelsDb(output, columnsOf(output)), span(output), height, style('--output'));
}

// The impulse response's level over time per channel and its energy decay
// curves (Schroeder), with the decay times beside.
export function drawImpulseResponse(canvas, rate, response) {
    const ctx = canvas.getContext('2d');
    const { width, height } = canvas;
    const frames = response.ir.left.length;
    frame(ctx, width, height, frames / rate);
    trace(ctx, levelsDb([response.ir.left, response.ir.right], width), width, height, style('--input'));
    for (const [side, color] of [['left', style('--output')], ['right', style('--curve')]]) {
        const curve = response[side].curveDb;
        const levels = new Float32Array(width);
        for (let x = 0; x < width; ++x) levels[x] = curve[Math.floor((x * curve.length) / width)];
        trace(ctx, levels, width * (curve.length / frames), height, color);
    }
}

// "EDT 1.23 s, T20 2.34 s, T30 n/a" for one channel.
export function decayText(times) {
    return Object.entries(times).map(([name, s]) => `${name} ${s === null ? 'n/a' : `${s.toFixed(2)} s`}`).join(', ');
}
