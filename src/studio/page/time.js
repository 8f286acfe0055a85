// Musical time: frames at 60 a second against the project's tempo (the model's, or the BPM the page
// sets). Bars, beats and rows count from 1.
export const FPS = 60;

export function framesPerBeat(tempo) { return FPS * 60 / tempo.bpm; }

export function barBeatRow(frame, tempo) {
    const beats = (frame - (tempo.origin || 0)) / framesPerBeat(tempo);
    const bar = Math.floor(beats / tempo.beatsPerBar) + 1;
    const beat = Math.floor(beats % tempo.beatsPerBar) + 1;
    const row = Math.floor((beats - Math.floor(beats)) * tempo.rowsPerBeat + 1e-9) + 1;
    return `${bar}.${beat}.${row}`;
}

export function describe(frame, tempo) {
    return `frame ${frame} · ${(frame / FPS).toFixed(2)} s · ${barBeatRow(frame, tempo)}`;
}

// The frame of the beat nearest `frame`.
export function snapToBeat(frame, tempo) {
    const fpb = framesPerBeat(tempo), origin = tempo.origin || 0;
    return Math.max(0, Math.round(Math.round((frame - origin) / fpb) * fpb + origin));
}
