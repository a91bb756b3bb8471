// The API's refusals of a route that the page says in its own words, in the player's language and
// units: a destination or a waypoint on land with no water near enough to end a route in (the API
// writes its position with 4 decimals and the reach in NM). Any other text is shown as it came.
import { t } from '../../state/messages';
import { formatDistance, formatPosition, type Units } from '../../state/units';

const NUMBER = '(-?\\d+(?:\\.\\d+)?)';
const NO_WATER = `is on land with no water within ${NUMBER} NM`;
const DEST = new RegExp(`^the destination ${NUMBER}, ${NUMBER} ${NO_WATER}`);
const VIA = new RegExp(`^waypoint (\\d+) at ${NUMBER}, ${NUMBER} ${NO_WATER}`);

export function failureText(message: string, units: Pick<Units, 'position' | 'distance'>): string {
  const said = (p: { lat: string; lon: string }, reach: string) => ({ position: formatPosition({ lat: Number(p.lat), lon: Number(p.lon) }, units.position), dist: formatDistance(Number(reach), units.distance) });
  const dest = DEST.exec(message);
  if (dest) return t('route.destNoWater', said({ lat: dest[1], lon: dest[2] }, dest[3]));
  const via = VIA.exec(message);
  if (via) return t('route.viaNoWater', { n: via[1], ...said({ lat: via[2], lon: via[3] }, via[4]) });
  return message;
}
