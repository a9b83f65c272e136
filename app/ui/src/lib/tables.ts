// Label and sample tables shared by the regions.
import type { Category, OutlineKind } from '../api/types';

/** Category labels in display order (menus list them in this order). */
export const ClassificationLabels: ReadonlyArray<readonly [Category, string]> = [
  [1, 'Serif'],
  [2, 'Sans serif'],
  [3, 'Slab'],
  [4, 'Script'],
  [5, 'Display'],
  [6, 'Monospace'],
  [7, 'Symbol'],
  [0, 'Unclassified'],
];

/** The label of a category code ("" for an unknown code). */
export function categoryLabel(category: number): string {
  return ClassificationLabels.find(([code]) => code === category)?.[1] ?? '';
}

export const WeightNames: Readonly<Record<number, string>> = {
  100: 'Thin',
  200: 'ExtraLight',
  300: 'Light',
  400: 'Regular',
  500: 'Medium',
  600: 'SemiBold',
  700: 'Bold',
  800: 'ExtraBold',
  900: 'Black',
};

/** OS/2 width class → name. */
export const WidthNames: Readonly<Record<number, string>> = {
  1: 'Ultra condensed',
  2: 'Extra condensed',
  3: 'Condensed',
  4: 'Semi condensed',
  5: 'Normal width',
  6: 'Semi expanded',
  7: 'Expanded',
  8: 'Extra expanded',
  9: 'Ultra expanded',
};

export const OutlineNames: Readonly<Record<OutlineKind, string>> = {
  0: 'TrueType',
  1: 'PostScript (CFF)',
  2: 'CFF2',
  3: 'Bitmap',
};

export const DefaultSample = 'The quick brown fox jumps over the lazy dog';

/** Preview text by primary script bit. Latin (0) and none (255) have no
 *  entry: they use DefaultSample. */
export const SampleTexts: Readonly<Record<number, string>> = {
  1: 'Zażółć gęślą jaźń · Příliš žluťoučký kůň',
  2: 'Tiếng Việt có dấu đẹp',
  3: 'Ξεσκεπάζω την ψυχοφθόρα βδελυγμία',
  4: 'Съешь же ещё этих мягких французских булок',
  5: 'ऋषियों को सताने वाले दुष्ट राक्षसों के राजा रावण का सर्वनाश करने वाले',
  6: 'আমি বাংলায় গান গাই',
  7: 'ગુજરાતી ભાષા સુંદર છે',
  8: 'ਪੰਜਾਬੀ ਭਾਸ਼ਾ',
  9: 'யாமறிந்த மொழிகளிலே தமிழ்மொழி போல்',
  10: 'తెలుగు భాష తీయనైనది',
  11: 'ಕನ್ನಡ ಭಾಷೆ ಸುಂದರವಾಗಿದೆ',
  12: 'മലയാളം മനോഹരമായ ഭാഷ',
  13: 'نص حكيم له سر قاطع وذو شأن عظيم',
  14: 'דג סקרן שט בים מאוכזב ולפתע מצא חברה',
  15: 'เป็นมนุษย์สุดประเสริฐเลิศคุณค่า',
  16: 'いろはにほへと ちりぬるを 日本語',
  17: '天地玄黄 宇宙洪荒 日月盈昃',
  18: '다람쥐 헌 쳇바퀴에 타고파',
  19: 'Բարեւ աշխարհ',
  20: 'ქართული ენა',
  21: 'ሰላም ልዑል',
  22: 'සිංහල භාෂාව',
  23: 'ଓଡ଼ିଆ ଭାଷା',
};

/** The sample for a face of this primary script. */
export function sampleFor(primaryScript: number): string {
  return SampleTexts[primaryScript] ?? DefaultSample;
}

/** Words that name a weight, matched anywhere in a text, any letter case. */
export const WeightWordPattern =
  /thin|hairline|light|regular|normal|roman|book|text|medium|semi|demi|bold|heavy|black|ultra|extra|fat|poster|plain/i;
