// The weather line's words: the sky from clouds, rain and snow, and the rain as text.
export type Sky = 'snow' | 'lightRain' | 'rain' | 'heavyRain' | 'clear' | 'partlyCloudy' | 'cloudy' | 'overcast';

export function skyOf(rain: number | null, snow: number | null, cloud: number | null): Sky | null {
  if (rain !== null && rain >= 0.1) {
    if (snow !== null && snow >= 0.5) return 'snow';
    return rain < 1 ? 'lightRain' : rain < 4 ? 'rain' : 'heavyRain';
  }
  if (cloud === null) return rain === null ? null : 'clear';
  return cloud < 20 ? 'clear' : cloud < 60 ? 'partlyCloudy' : cloud < 90 ? 'cloudy' : 'overcast';
}

// The icon, with the night's for the clear and partly cloudy skies.
export function skyIcon(sky: Sky, night: boolean): string {
  switch (sky) {
    case 'clear':
      return night ? '☾' : '☀';
    case 'partlyCloudy':
      return night ? '☁☾' : '⛅';
    case 'cloudy':
    case 'overcast':
      return '☁';
    case 'lightRain':
      return '🌦';
    case 'rain':
    case 'heavyRain':
      return '🌧';
    case 'snow':
      return '❄';
  }
}

// "none" under 0.05 mm/h, else one decimal under 10 and whole from 10; snow when it is at least half.
export function rainText(rain: number, snow: number | null, t: (key: string, p?: Record<string, string>) => string): string {
  if (rain < 0.05) return t('readout.rain.none');
  const v = rain < 10 ? rain.toFixed(1) : String(Math.round(rain));
  return t(snow !== null && snow >= 0.5 ? 'readout.rain.snow' : 'readout.rain', { v });
}
