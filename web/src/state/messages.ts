// Messages: every text of the page has a dotted key (`toolbar.play.title`). English is built in
// (messages/en.ts); French, German, Spanish and Italian are files loaded before the first text.
// Lookup falls back to English, then to the key itself. `{name}` placeholders are replaced when the
// call gives that name; `tn` picks "<key>.one" for n = 1 and "<key>.other" otherwise, with {n}.
// Rich texts mark parts with tags (<b>…</b>, <link>…</link>, <br/>) that `rich` splits for the
// caller to render. Adding a text: add its key to en.ts and to the four JSON files (a test checks
// that the five agree on keys, placeholders and plural pairs).
import { en } from '../messages/en';
import { LANGUAGES, type Language } from './storage';

export type Lang = (typeof LANGUAGES)[number];
export type Params = Record<string, string | number>;
export type Catalogue = Record<string, string>;

export const LANGUAGE_NAMES: Record<Lang, string> = {
  en: 'English',
  fr: 'Français',
  de: 'Deutsch',
  es: 'Español',
  it: 'Italiano',
};

let current: Lang = 'en';
let catalogue: Catalogue = {};

export function language(): Lang {
  return current;
}

// The language for a stored choice and the browser's list: the stored one unless "system", else the
// first browser language whose base code (before "-", lower case) the page has, else English.
export function pickLanguage(stored: Language, browser: readonly string[]): Lang {
  if (stored !== 'system') return stored;
  for (const tag of browser) {
    const base = tag.split('-')[0].toLowerCase();
    if ((LANGUAGES as readonly string[]).includes(base)) return base as Lang;
  }
  return 'en';
}

export function setMessages(lang: Lang, messages: Catalogue): void {
  current = lang;
  catalogue = lang === 'en' ? {} : messages;
}

// Loads the language's file (English needs none). A failure leaves English and says so.
export async function loadMessages(lang: Lang, load: (lang: Lang) => Promise<Catalogue>): Promise<void> {
  if (lang === 'en') {
    setMessages('en', {});
    return;
  }
  try {
    setMessages(lang, await load(lang));
  } catch {
    console.warn(`zel: the ${LANGUAGE_NAMES[lang]} messages did not load, English instead`);
    setMessages('en', {});
  }
}

export function fill(text: string, params?: Params): string {
  if (!params) return text;
  return text.replace(/\{(\w+)\}/g, (whole, name: string) => (name in params ? String(params[name]) : whole));
}

export function raw(key: string): string {
  return catalogue[key] ?? en[key] ?? key;
}

export function t(key: string, params?: Params): string {
  return fill(raw(key), params);
}

export function tn(key: string, n: number, params?: Params): string {
  return t(`${key}.${n === 1 ? 'one' : 'other'}`, { ...params, n });
}

export interface RichPart {
  tag: string | null; // null: plain text
  text: string; // the text inside a pair of tags; empty for a self-closing tag
  closed: boolean; // a self-closing tag such as <br/>
}

export function splitRich(text: string): RichPart[] {
  const parts: RichPart[] = [];
  const re = /<(\w+)\/>|<(\w+)>([\s\S]*?)<\/\2>/g;
  let at = 0;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    if (m.index > at) parts.push({ tag: null, text: text.slice(at, m.index), closed: false });
    if (m[1]) parts.push({ tag: m[1], text: '', closed: true });
    else parts.push({ tag: m[2], text: m[3], closed: false });
    at = re.lastIndex;
  }
  if (at < text.length) parts.push({ tag: null, text: text.slice(at), closed: false });
  return parts;
}

export function rich(key: string, params?: Params): RichPart[] {
  return splitRich(t(key, params));
}
