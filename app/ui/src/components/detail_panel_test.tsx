import { describe, expect, it, vi } from 'vitest';
import { act } from 'preact/test-utils';
import type { Axis, CharMapEntry, FaceDetail, FaceInfo, FaceRow } from '../api/types';
import { revealLabel } from '../api/shell';
import { DetailPanel } from './detail_panel';
import { infoRows } from './info_tab';
import { faceRow, type mountRegion, regionMounter } from './region_testing';

type Mounted = ReturnType<typeof mountRegion>;
const mount = regionMounter();

const wght: Axis = { tag: 'wght', min: 100, default: 400, max: 900 };
const wdth: Axis = { tag: 'wdth', min: 75, default: 100, max: 125 };

function faceInfo(fields: Partial<FaceInfo> = {}): FaceInfo {
  return {
    face_index: 0, family: 'Fixture Sans', style: 'Regular', full_name: 'Fixture Sans Regular',
    postscript: 'FixtureSans-Regular', version: 'Version 1.000', designer: 'A. Designer', foundry: 'Fixture Type',
    vendor: '', license: '', license_url: '', copyright: '', weight: 400, width: 5, italic: false, mono: false,
    category: 2, variable: false, axes: [], instances: 0, glyphs: 250, chars: 230, scripts: 1, primary_script: 0,
    outline: 0, color: false, fs_type: 0, ...fields,
  };
}

function faceDetail(id: number, info: Partial<FaceInfo> = {}, fields: Partial<FaceDetail> = {}): FaceDetail {
  return {
    id, path: `/fonts/fixture-${id}.ttf`, size: 1536, info: faceInfo(info), favorite: false, active: false,
    duplicates: [], other_versions: [], collections: [], ...fields,
  };
}

function mountPanel(faces: FaceRow[], handlers: Parameters<typeof mountRegion>[1] = {}) {
  const m = mount(<DetailPanel />, {
    familyFaces: () => faces,
    faceDetail: (id) => faceDetail(id),
    charMap: () => [],
    ...handlers,
  });
  act(() => m.app.select({ family: 'Fixture Sans', faceId: faces[0]?.id ?? 1 }));
  return m;
}

const tab = (m: Mounted, name: string) => m.click(m.one(`[data-testid="tab-${name}"]`));
const query = (src: string) => new URL(src.replace('ts://', 'http://')).searchParams;

describe('DetailPanel header and styles', () => {
  const regular = faceRow(1, { active: true });
  const copy = faceRow(2, { active: false, path: '/other/fixture.ttf' });
  const bold = faceRow(3, { style: 'Bold', weight: 700, postscript: 'FixtureSans-Bold', favorite: true });

  it('merges identical copies into one style whose switch acts on both faces', async () => {
    const m = mountPanel([regular, copy, bold]);
    await m.flush();
    const rows = m.all('[data-testid="style-row"]');
    expect(rows.map((r) => r.querySelector('.style-name')!.textContent)).toEqual(['Regular', 'Bold']);
    expect(m.one('.detail-sub').textContent).toBe('2 styles · Fixture Type');
    expect(m.one('.detail-sub').title).toBe('Fixture Type · A. Designer');
    expect(rows[0]!.classList.contains('selected')).toBe(true);
    const [regularSwitch, boldSwitch] = m.all('[data-testid="style-switch"]');
    expect(regularSwitch!.classList.contains('on')).toBe(true); // one copy active: the style is active
    m.click(regularSwitch!);
    await m.flush();
    m.click(boldSwitch!);
    await m.flush();
    expect(m.fake.callsOf('setActive')).toEqual([[[1, 2], false], [[3], true]]);
    expect(m.app.state.selection).toEqual({ family: 'Fixture Sans', faceId: 1 }); // switches do not select
  });

  it.each([
    ['none active', [faceRow(1), faceRow(3, { postscript: 'B' })], 'Activate family', true, true],
    ['some active', [faceRow(1, { active: true }), faceRow(3, { postscript: 'B' })], 'Activate all (1/2 on)', true, true],
    ['all active', [faceRow(1, { active: true }), faceRow(3, { postscript: 'B', active: true })], 'Deactivate family', false, false],
    ['copies: a style off', [faceRow(1, { active: true }), faceRow(2, { active: true }), faceRow(3, { postscript: 'B' })],
      'Activate all (1/2 on)', true, true],
  ] as const)('activation button with %s', async (_name, faces, label, primary, turnsOn) => {
    const m = mountPanel([...faces]);
    await m.flush();
    const button = m.one('[data-testid="family-activation"]');
    expect([button.textContent, button.classList.contains('primary')]).toEqual([label, primary]);
    m.click(button);
    await m.flush();
    expect(m.fake.callsOf('setActive')).toEqual([[faces.map((f) => f.id), turnsOn]]);
  });

  it('star, copy and reveal', async () => {
    const m = mountPanel([regular, bold]);
    await m.flush();
    const star = m.one('[data-testid="family-star"]');
    expect(star.classList.contains('set')).toBe(true);
    m.click(star);
    await m.flush();
    expect(m.fake.callsOf('setFavorite')).toEqual([[[1, 3], false]]);
    m.click(m.one('[data-testid="copy-family"]'));
    await m.flush();
    expect(m.shell.log).toContain('copy Fixture Sans');
    expect(m.app.state.toasts.map((t) => t.message)).toContain('Family name copied');
    const reveal = m.one('[data-testid="reveal"]');
    expect(reveal.title).toBe('Show in Files');
    m.click(reveal);
    expect(m.shell.log).toContain('reveal /fonts/fixture-1.ttf');
    expect(revealLabel('Mozilla/5.0 (Windows NT 10.0; Win64; x64)')).toBe('Show in Explorer');
  });

  it('a click on a style selects it for the other tabs; a failed detail hides the reveal button', async () => {
    const m = mountPanel([regular, bold], {
      faceDetail: (id) => {
        if (id === 3) throw new Error('face not found');
        return faceDetail(id);
      },
    });
    await m.flush();
    m.click(m.all('[data-testid="style-row"]')[1]!);
    await m.flush();
    expect(m.fake.callsOf('faceDetail').at(-1)).toEqual([3]);
    expect(m.all('[data-testid="style-row"]')[1]!.classList.contains('selected')).toBe(true);
    expect(m.all('[data-testid="reveal"]')).toEqual([]);
  });
});

it('the style shown is the opened row\'s: a style picked in one family is forgotten once another row opens', async () => {
  const inter = [faceRow(1, { family: 'Inter' }), faceRow(2, { family: 'Inter', style: 'Italic', italic: true, postscript: 'I' })];
  const lato = [faceRow(7, { family: 'Lato' })];
  const m = mount(<DetailPanel />, {
    familyFaces: (family) => (family === 'Inter' ? inter : lato),
    faceDetail: (id) => faceDetail(id),
  });
  const selected = () => m.all('[data-testid="style-row"]').map((r) => r.classList.contains('selected'));
  act(() => m.app.select({ family: 'Inter', faceId: 1 }));
  await m.flush();
  m.click(m.all('[data-testid="style-row"]')[1]!);
  await m.flush();
  expect(selected()).toEqual([false, true]);
  act(() => m.app.select({ family: 'Lato', faceId: 7 }));
  await m.flush();
  expect(selected()).toEqual([true]);
  act(() => m.app.select({ family: 'Inter', faceId: 1 }));
  await m.flush();
  expect(selected()).toEqual([true, false]);
  expect(m.fake.callsOf('faceDetail').at(-1)).toEqual([1]);
  // Opening the same row again starts from its face too; a refresh keeps the pick.
  m.click(m.all('[data-testid="style-row"]')[1]!);
  await m.flush();
  act(() => m.app.store.set((s) => ({ revision: s.revision + 1 })));
  await m.flush();
  expect(selected()).toEqual([false, true]);
  act(() => m.app.select({ family: 'Inter', faceId: 1 }));
  await m.flush();
  expect(selected()).toEqual([true, false]);
});

it("a late reply for the family shown before is not applied", async () => {
  const answers = new Map<string, (rows: FaceRow[]) => void>();
  const m = mount(<DetailPanel />, {
    familyFaces: (family) => new Promise((resolve) => answers.set(family, resolve)),
    faceDetail: (id) => faceDetail(id),
  });
  act(() => m.app.select({ family: 'Old', faceId: 1 }));
  act(() => m.app.select({ family: 'New', faceId: 5 }));
  answers.get('New')!([faceRow(5, { family: 'New', style: 'Light', weight: 300, postscript: 'New-Light' })]);
  await m.flush();
  answers.get('Old')!([faceRow(1, { family: 'Old' }), faceRow(2, { family: 'Old', style: 'Bold', postscript: 'B' })]);
  await m.flush();
  expect(m.all('.style-name').map((n) => n.textContent)).toEqual(['Light']);
  expect(m.one('.detail-sub').textContent).toBe('1 style · Fixture Type');
});

describe('TypeTesterTab', () => {
  const variable = faceRow(1, { variable: true });
  const other = faceRow(2, { style: 'Italic', italic: true, postscript: 'I', variable: true });

  function setSlider(element: HTMLElement, value: number) {
    act(() => {
      (element as HTMLInputElement).value = String(value);
      element.dispatchEvent(new Event('input', { bubbles: true }));
    });
  }

  it('sizes and axis values survive a refresh; another face starts from its defaults', async () => {
    vi.stubGlobal('devicePixelRatio', 2);
    const m = mountPanel([variable, other], {
      faceDetail: (id) => faceDetail(id, { variable: true, axes: id === 1 ? [wght, wdth] : [wght] }),
    });
    await m.flush();
    tab(m, 'tester');
    const wrapped = () => query(m.one('.tester-preview img').getAttribute('src')!);
    expect(Object.fromEntries(wrapped())).toMatchObject({ s: '128', w: '800', v: 'wght:400,wdth:100', r: '1', d: '1' });
    const axes = m.all('[data-testid="tester-axis"]');
    expect(axes.map((a) => [a.getAttribute('min'), a.getAttribute('max'), a.getAttribute('step')]))
      .toEqual([['100', '900', '4'], ['75', '125', '0.25']]);
    setSlider(axes[0]!, 650);
    setSlider(m.one('[data-testid="tester-size"]'), 120);
    expect(wrapped().get('v')).toBe('wght:650,wdth:100');
    expect(wrapped().get('s')).toBe('240');
    expect(m.one('.tester-preview').style.minHeight).toBe('168px');

    act(() => m.app.store.set({ revision: 1 })); // a scan refresh reads the detail again
    await m.flush();
    expect(m.fake.callsOf('faceDetail').length).toBe(2);
    expect(wrapped().get('v')).toBe('wght:650,wdth:100');
    expect(wrapped().get('s')).toBe('240');

    tab(m, 'styles');
    m.click(m.all('[data-testid="style-row"]')[1]!);
    await m.flush();
    tab(m, 'tester');
    expect(wrapped().get('v')).toBe('wght:400');
    expect(m.all('.waterfall-line').map((l) => [l.textContent, query(l.querySelector('img')!.getAttribute('src')!).get('s'),
      query(l.querySelector('img')!.getAttribute('src')!).get('w')]))
      .toEqual([12, 16, 20, 28, 36, 48, 72].map((px) => [String(px), String(px * 2), '720']));
  });

  it('a face without axes sends no v key', async () => {
    const m = mountPanel([faceRow(1)]);
    await m.flush();
    tab(m, 'tester');
    expect(m.all('[data-testid="tester-axis"]')).toEqual([]);
    for (const img of m.all('.tester-tab img')) expect(query(img.getAttribute('src')!).has('v')).toBe(false);
  });
});

describe('GlyphsTab', () => {
  const entries = (lo: number, hi: number): CharMapEntry[] =>
    Array.from({ length: hi - lo + 1 }, (_, i) => [lo + i, i + 3] as CharMapEntry);

  it('shows the loading and empty messages', async () => {
    let answer: (entries: CharMapEntry[]) => void = () => undefined;
    const m = mountPanel([faceRow(1)], { charMap: () => new Promise((resolve) => (answer = resolve)) });
    await m.flush();
    tab(m, 'glyphs');
    expect(m.one('.glyphs-tab, .panel-note').textContent).toBe('Loading glyphs…');
    answer([[32, 1], [160, 2], [173, 3]]);
    await m.flush();
    expect(m.one('.panel-note').textContent).toBe('This font has no mapped characters.');
  });

  it('puts the Devanagari block first for a Devanagari face, and copies a character on click', async () => {
    const m = mountPanel([faceRow(1)], {
      faceDetail: (id) => faceDetail(id, { primary_script: 5 }),
      charMap: () => [...entries(0x20, 0x7e), ...entries(0x900, 0x97f)],
    });
    await m.flush();
    tab(m, 'glyphs');
    await m.flush();
    expect(m.one('.glyphs-tab .section-heading').textContent).toBe(`${94 + 128} characters · click to copy`);
    const first = m.all('[data-testid="glyph-cell"]')[0]!;
    expect(first.title).toBe('U+0900');
    expect(first.querySelector('.glyph-code')!.textContent).toBe('0900');
    m.click(first);
    await m.flush();
    expect(m.shell.log).toContain('copy \u0900');
    expect(m.app.state.toasts.map((t) => t.message)).toContain('Copied \u0900');
  });

  it('renders only the rows in view of a map of 100,000 characters', async () => {
    vi.stubGlobal('devicePixelRatio', 1.5);
    const m = mountPanel([faceRow(1)], { charMap: () => entries(0x4e00, 0x4e00 + 99_999) });
    await m.flush();
    tab(m, 'glyphs');
    await m.flush();
    const cells = m.all('[data-testid="glyph-cell"]');
    // The view (the window's 768 pixels in this test) shows 11 rows; 4 more below.
    expect(cells.length).toBeLessThanOrEqual((11 + 2 * 4) * 6);
    expect(cells.length).toBeGreaterThan(6 * 10);
    expect(m.one('.glyph-grid').style.height).toBe(`${Math.ceil(100_000 / 6) * 72 + 20}px`);
    const src = cells[0]!.querySelector('img')!.getAttribute('src')!;
    expect(src).toBe('ts://localhost/glyph/1/3?s=72&c=F2F7FC');
    const body = m.one('.detail-body');
    // The page has no layout here: place the grid 60 pixels into the body's content.
    m.one('.glyph-grid').getBoundingClientRect = () => ({ top: 60 - body.scrollTop }) as DOMRect;
    act(() => {
      body.scrollTop = 60 + 10 + 72 * 5000;
      body.dispatchEvent(new Event('scroll'));
    });
    const scrolled = m.all('[data-testid="glyph-cell"]');
    expect(scrolled[0]!.title).toBe(`U+${(0x4e00 + (5000 - 4) * 6).toString(16).toUpperCase()}`);
    expect(m.one('.glyph-grid').style.paddingTop).toBe(`${10 + (5000 - 4) * 72}px`);
  });
});

describe('InfoTab', () => {
  const scripts: Array<[string, string]> = [['latin', 'Latin'], ['latin-ext', 'Latin Extended'], ['vietnamese', 'Vietnamese'],
    ['greek', 'Greek']];
  const text = (value: unknown): string => {
    if (typeof value === 'string') return value;
    const props = (value as { props?: { children?: unknown } }).props;
    return text(props?.children ?? '');
  };
  const rows = (detail: FaceDetail) => Object.fromEntries(infoRows(detail, scripts).map(([k, v]) => [k, text(v)]));

  it('the rows of a variable colour face in a collection', () => {
    const info = rows(faceDetail(1, {
      face_index: 2, weight: 700, width: 3, italic: true, variable: true, color: true, axes: [wght, wdth], instances: 9,
      outline: 1, scripts: 0b1001, vendor: 'FXT', fs_type: 4, license_url: 'https://example.org/ofl', category: 1,
    }, { size: 2_500_000 }));
    expect(info).toMatchObject({
      'Weight / width': 'Bold (700) · Condensed (3) · Italic',
      Classification: 'Serif',
      Format: 'PostScript (CFF) · colour · variable (2 axes, 9 instances)',
      Glyphs: '250 glyphs · 230 characters',
      Languages: 'Latin, Greek',
      Foundry: 'Fixture Type (FXT)',
      Embedding: 'Preview & print',
      Licence: 'Not stated in the font',
      'Licence URL': 'https://example.org/ofl',
      Copyright: '-',
      File: '2.4 MB · face 3 in collection',
    });
  });

  it('the first face of a file, nothing optional set', () => {
    const info = rows(faceDetail(1, { designer: '', foundry: '', scripts: 0, width: 0 }));
    expect(info).toMatchObject({
      'Weight / width': 'Regular (400) · Width (0)', Languages: 'None detected', Designer: '-', Foundry: '-',
      Embedding: 'Installable', File: '1.5 KB', Format: 'TrueType',
    });
    expect('Licence URL' in info).toBe(false);
  });

  it('lists the location, identical copies and other versions, selectable', async () => {
    const m = mountPanel([faceRow(1)], {
      faceDetail: (id) => faceDetail(id, {}, {
        duplicates: ['/copy/a.ttf', '/copy/b.ttf'], other_versions: [['/old/a.ttf', 'Version 0.9'], ['/old/b.ttf', '']],
      }),
    });
    await m.flush();
    tab(m, 'info');
    expect(m.all('.section-heading').map((h) => h.textContent)).toEqual([
      'Location', 'Identical copies (2)', 'Other versions of this style (2)',
    ]);
    expect(m.all('.path').map((p) => p.textContent)).toEqual([
      '/fonts/fixture-1.ttf', '/copy/a.ttf', '/copy/b.ttf', 'Version 0.9 · /old/a.ttf', '/old/b.ttf',
    ]);
    expect(m.one('[data-testid="info-Style"]').getAttribute('data-context-menu')).toBe('allow');
  });
});
