import { afterEach, describe, expect, it, vi } from 'vitest';
import { fill, loadMessages, pickLanguage, setMessages, splitRich, t, tn } from './messages';

afterEach(() => setMessages('en', {}));

describe('messages', () => {
  it.each([
    [['pt-BR', 'fr-CA'], 'fr'],
    [['en-US'], 'en'],
    [['DE-at', 'fr'], 'de'],
    [['ja', 'zh-CN'], 'en'],
    [[], 'en'],
  ])('browser languages %j give %s', (langs, want) => {
    expect(pickLanguage('system', langs)).toBe(want);
  });

  it('a stored language wins over the browser', () => {
    expect(pickLanguage('it', ['fr-FR'])).toBe('it');
  });

  it('falls back to English, then to the key', () => {
    setMessages('fr', { 'modes.vr': 'VR (fr)' });
    expect(t('modes.vr')).toBe('VR (fr)');
    expect(t('modes.weather')).toBe('weather');
    expect(t('no.such.key')).toBe('no.such.key');
  });

  it('fills the placeholders it is given and leaves the others', () => {
    expect(fill('{a} and {b}', { a: 1 })).toBe('1 and {b}');
    expect(t('note.unreachable', { message: 'Failed to fetch' })).toBe('zel-api unreachable: Failed to fetch');
  });

  it('plurals pick .one for 1 and .other otherwise, with {n}', () => {
    setMessages('fr', { 'x.one': '{n} route', 'x.other': '{n} routes' });
    expect([tn('x', 1), tn('x', 0), tn('x', 2)]).toEqual(['1 route', '0 routes', '2 routes']);
  });

  it('a file that does not load leaves English and says so', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await loadMessages('de', () => Promise.reject(new Error('404')));
    expect(t('modes.weather')).toBe('weather');
    expect(warn).toHaveBeenCalledWith('zel: the Deutsch messages did not load, English instead');
    warn.mockRestore();
  });

  it('splits rich texts into tags', () => {
    expect(splitRich('a <b>bold</b> line<br/>and <link>more</link>')).toEqual([
      { tag: null, text: 'a ', closed: false },
      { tag: 'b', text: 'bold', closed: false },
      { tag: null, text: ' line', closed: false },
      { tag: 'br', text: '', closed: true },
      { tag: null, text: 'and ', closed: false },
      { tag: 'link', text: 'more', closed: false },
    ]);
  });
});
