// The sun's altitude by the approximate solar coordinates (the US Naval Observatory's low-precision
// formulas, good to about 0.01° in declination within two centuries of 2000), enough to tell night
// from day for an icon.
const rad = Math.PI / 180;
const J2000 = Date.UTC(2000, 0, 1, 12); // 2000-01-01 12:00 UT, JD 2451545.0

// Degrees above the horizon at a place (degrees) and a time (ms).
export function sunAltitude(lat: number, lon: number, ms: number): number {
  const d = (ms - J2000) / 86_400_000;
  const g = (357.529 + 0.98560028 * d) * rad; // mean anomaly
  const q = 280.459 + 0.98564736 * d; // mean longitude
  const L = (q + 1.915 * Math.sin(g) + 0.02 * Math.sin(2 * g)) * rad; // ecliptic longitude
  const e = (23.439 - 0.00000036 * d) * rad; // obliquity
  const ra = Math.atan2(Math.cos(e) * Math.sin(L), Math.cos(L));
  const dec = Math.asin(Math.sin(e) * Math.sin(L));
  const gmst = 18.697374558 + 24.06570982441908 * d; // hours
  const ha = ((gmst * 15 + lon) * rad - ra) % (2 * Math.PI);
  const phi = lat * rad;
  return Math.asin(Math.sin(phi) * Math.sin(dec) + Math.cos(phi) * Math.cos(dec) * Math.cos(ha)) / rad;
}

// Night: the sun's centre more than 0.833° below the horizon (refraction and its radius).
export const isNight = (lat: number, lon: number, ms: number) => sunAltitude(lat, lon, ms) < -0.833;
