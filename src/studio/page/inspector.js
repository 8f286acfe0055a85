// The record inspector: the records of the selected scene in order, each with its operator and every
// parameter by name (unit, range and meaning from the operator reference where it has them). Number
// fields take typing (Enter), the arrow keys (Shift: 10) and dragging their name; each change is one
// edit of the project text. ShaderSource blocks open in a code pane with the file's line numbers.
const el = (tag, cls, parent) => { const e = document.createElement(tag); if (cls) e.className = cls; if (parent) parent.append(e); return e; };

export class Inspector {
    constructor(box, studio) {
        this.box = box; this.studio = studio; this.shape = ''; this.list = []; this.dragging = false;
    }

    records() {
        const m = this.studio.model;
        const scene = m.scenes.find((s) => s.label === this.studio.selection.scene) || m.scenes[0];
        if (!scene) return { scene: null, records: [] };
        return { scene, records: m.records.slice(scene.first, scene.last + 1) };
    }

    draw() {
        const m = this.studio.model;
        if (!m || this.dragging) return;
        const { scene, records } = this.records();
        const shape = JSON.stringify([m.project, scene && scene.label, records.map((r) => [r.i, r.op, r.params.map((p) => p.i + (p.written ? 'w' : ''))])]);
        if (shape === this.shape) { this.update(records); return; }
        this.shape = shape;
        const top = this.box.scrollTop;
        this.box.replaceChildren();
        const h = el('h2', null, this.box);
        const pick = el('select', null, h);
        pick.id = 'scene';
        pick.setAttribute('aria-label', 'scene');
        for (const s of m.scenes) pick.append(new Option(s.number ? `@${s.label} (scene ${s.number})` : 'the timeline', s.label));
        if (scene) pick.value = scene.label;
        pick.onchange = () => this.studio.select(pick.value);
        for (const r of records) this.box.append(this.recordView(r));
        this.box.scrollTop = top;
        this.problems(this.list);
        if (this.studio.selection.record !== null) this.mark(this.studio.selection.record);
    }

    update(records) {
        for (const r of records) {
            for (const p of r.params) {
                const input = this.box.querySelector(`input[data-key="${r.i}:${p.i}"]`);
                if (input && document.activeElement !== input) input.value = String(p.value);
                else if (input && input.dataset.sent === String(p.value)) input.value = String(p.value);
            }
            const code = this.box.querySelector(`textarea[data-record="${r.i}"]`);
            if (code && document.activeElement !== code && r.block !== undefined) code.value = r.block;
        }
    }

    recordView(r) {
        const box = el('article', 'record');
        box.dataset.record = String(r.i);
        box.setAttribute('aria-label', `${r.op} at line ${r.line}`);
        const head = el('header', null, box);
        el('span', 'op', head).textContent = r.op;
        el('span', 'line', head).textContent = `line ${r.line}`;
        if (r.name) el('span', 'nm', head).textContent = `"${r.name}"`;
        head.onclick = () => this.mark(r.i);
        if (r.summary) el('p', 'summary', box).textContent = r.summary;
        if (r.params.length) {
            const grid = el('div', 'params', box);
            for (const p of r.params) this.paramView(grid, r, p);
        }
        if (r.block !== undefined) this.codeView(box, r);
        return box;
    }

    paramView(grid, r, p) {
        const id = `f${r.i}_${p.i}`;
        const label = el('label', p.written ? '' : 'unwritten', grid);
        label.htmlFor = id;
        label.textContent = p.name;
        label.title = p.written ? 'drag to change' : 'not written in the file (0); drag or type to write it';
        const input = el('input', null, grid);
        input.id = id;
        input.value = String(p.value);
        input.inputMode = 'numeric';
        input.dataset.key = `${r.i}:${p.i}`;
        input.setAttribute('aria-label', `${r.op} line ${r.line} ${p.name}`);
        const doc = el('span', 'doc', grid);
        doc.textContent = [p.unit, p.range, p.meaning].filter(Boolean).join(' · ');
        doc.title = doc.textContent;
        const commit = (value) => {
            const v = Math.max(-32768, Math.min(32767, Math.round(value)));
            if (!Number.isFinite(v)) return;
            input.value = String(v);
            if (v === p.value && p.written) return;
            input.dataset.sent = String(v);
            p.value = v; p.written = true;
            this.studio.edit(r.i, p.i, v);
        };
        input.addEventListener('keydown', (e) => {
            if (e.key === 'Enter') { e.preventDefault(); commit(parseFloat(input.value)); }
            else if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
                e.preventDefault();
                const step = (e.shiftKey ? 10 : 1) * (e.key === 'ArrowUp' ? 1 : -1);
                commit((parseFloat(input.value) || 0) + step);
            } else if (e.key === 'Escape') { input.value = String(p.value); input.blur(); }
        });
        input.addEventListener('change', () => commit(parseFloat(input.value)));
        label.addEventListener('pointerdown', (e) => {
            e.preventDefault();
            label.setPointerCapture(e.pointerId);
            const x0 = e.clientX, v0 = parseFloat(input.value) || 0;
            let last = 0, value = v0;
            this.dragging = true;
            const move = (ev) => {
                value = v0 + Math.round((ev.clientX - x0) / 2) * (ev.shiftKey ? 10 : 1);
                input.value = String(value);
                const now = performance.now();
                if (now - last > 80) { last = now; commit(value); }
            };
            label.addEventListener('pointermove', move);
            label.addEventListener('pointerup', () => {
                label.removeEventListener('pointermove', move);
                this.dragging = false;
                commit(value);
            }, { once: true });
        });
    }

    codeView(box, r) {
        const pane = el('div', 'code', box);
        const gutter = el('pre', null, pane);
        const area = el('textarea', null, pane);
        area.value = r.block;
        area.spellcheck = false;
        area.dataset.record = String(r.i);
        area.setAttribute('aria-label', `program text of ${r.op} at line ${r.line}`);
        const numbers = () => {
            const n = area.value.split('\n').length;
            gutter.replaceChildren(...Array.from({ length: n }, (_, k) => {
                const s = document.createElement('span');
                s.textContent = String(r.blockLine + k) + '\n';
                s.dataset.line = String(r.blockLine + k);
                return s;
            }));
            area.rows = n;
        };
        numbers();
        area.addEventListener('input', numbers);
        const bar = el('div', null, box);
        const apply = el('button', null, bar);
        apply.textContent = 'apply program';
        apply.setAttribute('aria-label', `apply the program of line ${r.line}`);
        apply.onclick = () => this.studio.send({ op: 'shader', record: r.i, text: area.value });
        area.addEventListener('keydown', (e) => { if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) { e.preventDefault(); apply.click(); } });
        el('div', 'codeError', box).dataset.errorsOf = String(r.i);
    }

    problems(list) {
        this.list = list;
        for (const b of this.box.querySelectorAll('.record.faulty')) b.classList.remove('faulty');
        for (const s of this.box.querySelectorAll('.badline')) s.classList.remove('badline');
        for (const d of this.box.querySelectorAll('.codeError')) d.textContent = '';
        for (const p of list) {
            const box = this.box.querySelector(`.record[data-record="${p.record}"]`);
            if (!box) continue;
            box.classList.add('faulty');
            const errors = box.querySelector('.codeError');
            if (errors) {
                errors.textContent += (p.line ? `line ${p.line}: ` : '') + p.text + '\n';
                const span = box.querySelector(`.code pre span[data-line="${p.line}"]`);
                if (span) span.classList.add('badline');
            }
        }
    }

    mark(record) {
        if (this.studio.selection.record !== record) { this.studio.selection.record = record; this.studio.askCurves(); }
        for (const b of this.box.querySelectorAll('.record.selected')) b.classList.remove('selected');
        const box = this.box.querySelector(`.record[data-record="${record}"]`);
        if (box) box.classList.add('selected');
        return box;
    }

    reveal(record) {
        const box = this.mark(record);
        if (box) box.scrollIntoView({ block: 'nearest' });
    }
}
