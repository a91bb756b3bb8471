import { describe, expect, it } from 'vitest';
import { formatDistance, formatLatitude, formatLongitude, formatPressure, formatSpeed, formatTemp, groupThousands } from './units';

describe('units', () => {
  it.each([
    [() => formatSpeed(10, 'kt'), '10.0 kt'],
    [() => formatSpeed(10, 'kmh'), '18.5 km/h'],
    [() => formatSpeed(10, 'mph'), '11.5 mph'],
    [() => formatDistance(1000, 'nm'), '1 000 nm'],
    [() => formatDistance(1000, 'km'), '1 852 km'],
    [() => formatDistance(1000, 'mi'), '1 151 mi'],
    [() => formatDistance(12345.6, 'nm', 1), '12 345.6 nm'],
    [() => formatTemp(20, 'f'), '68 °F'],
    [() => formatTemp(-0.2, 'c'), '0 °C'],
    [() => formatPressure(1013.25, 'hpa'), '1 013 hPa'],
    [() => formatPressure(1013.25, 'inhg'), '29.92 inHg'],
    [() => formatPressure(1013.25, 'atm'), '1.000 atm'],
    [() => formatPressure(985, 'bar'), '0.985 bar'],
    [() => formatLatitude(-12.3456, 'deg'), '12.35° S'],
    [() => formatLatitude(12.34, 'dms'), '12°20′24″ N'],
    [() => formatLongitude(190, 'deg'), '170.00° W'],
    [() => formatLongitude(-0.5, 'dms'), '0°30′00″ W'],
    [() => groupThousands('-1234567.25'), '-1 234 567.25'],
  ])('%#', (f, want) => {
    expect(f()).toBe(want);
  });
});
