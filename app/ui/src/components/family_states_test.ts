import { describe, expect, it } from 'vitest';
import type { FaceRow } from '../api/types';
import { settle } from '../state/testing';
import { FamilyStates, familySwitchTurnsOn } from './family_states';
import { faceRow, familyRow } from './region_testing';

// Regular in two identical copies (both active) and Bold off: the row counts 2 active of 2 styles.
const copies: FaceRow[] = [faceRow(1, { active: true }), faceRow(2, { active: true, path: '/b/f.ttf' }),
  faceRow(3, { style: 'Bold', weight: 700, postscript: 'FixtureSans-Bold' })];

describe('FamilyStates', () => {
  it('checks rows that count as fully active, and keeps the answer while their counts stay', async () => {
    let faces = copies;
    const asked: string[] = [];
    let changes = 0;
    const states = new FamilyStates(async (family) => {
      asked.push(family);
      return faces;
    }, () => changes++);
    const row = familyRow(0, { family: 'Copies', styles: 2, active: 2 });
    const partly = familyRow(1, { family: 'Partly', styles: 3, active: 1 });

    expect(states.shown(row, 1)).toBe('on'); // not checked yet: the counts
    states.verify([row, partly], 1);
    states.verify([row], 1); // asked once per generation
    await settle();
    expect(asked).toEqual(['Copies']);
    expect(changes).toBe(1);
    expect([states.shown(row, 1), states.shown(partly, 1)]).toEqual(['part', 'part']);

    // A refresh with the same counts shows the last answer until the new one arrives...
    expect(states.shown(row, 2)).toBe('part');
    // ...changed counts show the counts until checked again.
    const switched = { ...row, active: 3 };
    expect(states.shown(switched, 2)).toBe('on');
    faces = copies.map((f) => ({ ...f, active: true }));
    states.verify([switched], 2);
    await settle();
    expect(asked).toEqual(['Copies', 'Copies']);
    expect(states.shown(switched, 2)).toBe('on');
  });

  it('a failed check leaves the counts', async () => {
    const states = new FamilyStates(() => Promise.reject(new Error('database is locked')), () => undefined);
    const row = familyRow(0, { styles: 2, active: 2 });
    states.verify([row], 1);
    await settle();
    expect(states.shown(row, 1)).toBe('on');
  });
});

it('familySwitchTurnsOn merges copies before deciding', () => {
  expect(familySwitchTurnsOn(copies)).toBe(true);
  expect(familySwitchTurnsOn(copies.map((f) => ({ ...f, active: f.id !== 2 })))).toBe(false);
  expect(familySwitchTurnsOn([])).toBe(true);
});
