import { afterEach, describe, expect, it } from 'vitest';
import { failureText } from './failures';
import { setMessages } from '../../state/messages';
import fr from '../../messages/fr.json';

// The API's texts as it writes them (tests/api/routing/request_test.cpp).
const DEST = 'the destination 45.0000, -5.6430 is on land with no water within 60 NM (test land)';
const VIA = 'waypoint 2 at 45.0000, -5.6430 is on land with no water within 60 NM (test land)';
const deg = { position: 'deg', distance: 'nm' } as const;
const dms = { position: 'dms', distance: 'km' } as const;

afterEach(() => setMessages('en', {}));

describe('a route refused', () => {
  it.each([
    ['the destination', DEST, deg, 'the destination 45.00° N 5.64° W is on land, with no water within 60 nm to end a route in: move it to the water'],
    ['a waypoint', VIA, deg, 'waypoint 2 at 45.00° N 5.64° W is on land, with no water within 60 nm to pass it in: move it to the water'],
    ['in the player\u2019s units', DEST, dms, 'the destination 45°00′00″ N 5°38′35″ W is on land, with no water within 111 km to end a route in: move it to the water'],
    ['the start on land, said as it came', "the boat's position 45.0000, -10.0000 is on land (test land)", deg, "the boat's position 45.0000, -10.0000 is on land (test land)"],
    ['another refusal', 'bad days 20: more than 0, at most 16', deg, 'bad days 20: more than 0, at most 16'],
    ['the words inside another text', `the route's thread: ${DEST}`, deg, `the route's thread: ${DEST}`],
  ])('%s', (_what, message, units, text) => expect(failureText(message, units)).toBe(text));

  it('reads in the page language', () => {
    setMessages('fr', fr);
    expect(failureText(DEST, deg)).toBe('la destination 45.00° N 5.64° W est à terre, sans eau à moins de 60 nm où finir une route : placez-la sur l’eau');
    expect(failureText(VIA, deg)).toBe('le point de passage 2 en 45.00° N 5.64° W est à terre, sans eau à moins de 60 nm où le passer : placez-le sur l’eau');
  });
});
