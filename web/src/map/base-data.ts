// The base data shipped as page assets (hashed): the 1:110m and 1:50m countries, each with the
// objects `countries` and `land`. The 1:10m detail and the label points live under /data/.
import countries110 from 'world-atlas/countries-110m.json?url';
import countries50 from 'world-atlas/countries-50m.json?url';

export const BASE_DATA = {
  countries110,
  countries50,
  land10: '/data/land-10m.json',
  cities: '/data/cities.json',
  countryLabels: '/data/countries.json',
};
