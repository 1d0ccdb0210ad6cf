// What the web tests share: sound files they make, the native render tool,
// tools/web serving the built page, and headless Chromium.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { once } from 'node:events';

import puppeteer from 'puppeteer-core';

export const sourceDir = new URL('../..', import.meta.url).pathname;
// Given by ctest (tests/web/CMakeLists.txt); the defaults are the presets' trees.
export const siteDir = process.env.SPINDRIFT_SITE ?? join(sourceDir, 'build/wasm/site');
export const renderTool = process.env.SPINDRIFT_RENDER_TOOL ?? join(sourceDir, 'build/native/render/spindrift');
export const artefactDir = process.env.SPINDRIFT_ARTEFACTS ?? join(sourceDir, 'build/wasm/artefacts');

// A scratch directory, removed by the returned function.
export function scratch() {
    const dir = mkdtempSync(join(tmpdir(), 'spindrift-web-'));
    return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// Deterministic noise in -1..1.
function noise(seed) {
    let s = seed >>> 0;
    return () => {
        s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
        return s / 2 ** 31 - 1;
    };
}

// Stereo test material at 48 kHz: a decaying tone and noise bursts, with
// values that only 32-bit floats hold exactly.
export function testSignal(frames) {
    const next = noise(26);
    const left = new Float32Array(frames), right = new Float32Array(frames);
    for (let f = 0; f < frames; ++f) {
        const burst = f % 12000 < 2400 ? 0.4 * next() : 0;
        left[f] = 0.3 * Math.sin(f * 0.0523) * Math.exp(-f / 30000) + burst;
        right[f] = 0.25 * Math.sin(f * 0.0311 + 1) + 0.5 * burst;
    }
    return { left, right };
}

// A plain 32-bit float WAV (fmt and data chunks only, as other programs
// write them).
export function floatWav(left, right, rate = 48000) {
    const frames = left.length, channels = right ? 2 : 1;
    const bytes = Buffer.alloc(44 + frames * 4 * channels);
    bytes.write('RIFF', 0); bytes.writeUInt32LE(36 + frames * 4 * channels, 4); bytes.write('WAVE', 8);
    bytes.write('fmt ', 12); bytes.writeUInt32LE(16, 16); bytes.writeUInt16LE(3, 20);
    bytes.writeUInt16LE(channels, 22); bytes.writeUInt32LE(rate, 24);
    bytes.writeUInt32LE(rate * 4 * channels, 28); bytes.writeUInt16LE(4 * channels, 32);
    bytes.writeUInt16LE(32, 34); bytes.write('data', 36); bytes.writeUInt32LE(frames * 4 * channels, 40);
    for (let f = 0; f < frames; ++f) {
        bytes.writeFloatLE(left[f], 44 + f * 4 * channels);
        if (right) bytes.writeFloatLE(right[f], 48 + f * 8);
    }
    return bytes;
}

// The native `spindrift` with its arguments; its output file's bytes are the
// reference.
export function runRenderTool(args) {
    execFileSync(renderTool, [...args, '--quiet'], { stdio: ['ignore', 'ignore', 'inherit'] });
}

// tools/web serving the built page on a free port; stop() ends it. Its
// output is read to the end, so that it never writes into a closed pipe.
export async function serve() {
    const server = spawn(join(sourceDir, 'tools/web'), ['--no-build', '--port', '0', '--site', siteDir],
                         { stdio: ['ignore', 'pipe', 'inherit'] });
    const exited = once(server, 'exit');
    let printed = '';
    server.stdout.setEncoding('utf8');
    const address = await new Promise((resolve, reject) => {
        server.stdout.on('data', (chunk) => {
            printed += chunk;
            const found = printed.match(/http:\/\/127\.0\.0\.1:\d+\//);
            if (found) resolve(found[0]);
        });
        exited.then(() => reject(new Error(`tools/web ended, having printed: ${printed}`)));
    });
    return { url: address, stop: async () => { server.kill(); await exited; } };
}

// Headless Debian Chromium with an empty profile of its own; without the
// sandbox only when running as root, where Chromium refuses it.
export async function launchBrowser(profileDir) {
    const args = ['--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                  '--disable-component-update', '--disable-sync', `--user-data-dir=${profileDir}`,
                  '--autoplay-policy=no-user-gesture-required'];
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    return puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args,
                              userDataDir: profileDir, protocolTimeout: 120000 });
}

// Every console error and uncaught exception of a page, as text.
export function collectErrors(page) {
    const errors = [];
    page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
    page.on('pageerror', (error) => errors.push(String(error)));
    return errors;
}

// The float samples of a WAV's data chunk, whatever chunks come before.
export function wavSamples(bytes) {
    const buffer = Buffer.from(bytes);
    for (let at = 12; at + 8 <= buffer.length; at += 8 + buffer.readUInt32LE(at + 4)) {
        if (buffer.toString('latin1', at, at + 4) === 'data') {
            return new Float32Array(buffer.buffer.slice(buffer.byteOffset + at + 8,
                                                        buffer.byteOffset + at + 8 + buffer.readUInt32LE(at + 4)));
        }
    }
    throw new Error('no data chunk');
}
