// The API's answers as the page reads them (times are RFC 3339 texts; cycles too).

export interface Download {
  model: string;
  cycle: string | null;
  what: 'wind' | 'display' | 'load' | 'land' | string;
  done: number;
  total: number;
  bytes: number;
  since: string;
  hours: number | null;
  toHours: number | null;
}

export interface FetchError {
  model: string;
  error: string;
}

export interface FetchStatus {
  passes: Download[];
  errors: FetchError[];
  land: string | null;
  landPending: boolean;
}

export const EMPTY_FETCH: FetchStatus = { passes: [], errors: [], land: null, landPending: false };

export interface ModelFetchState {
  enabled: boolean;
  cycle: string | null;
  leads: number;
  expected: number;
  complete: boolean;
  displayLeads: number;
  lastCheck: string | null;
  lastLoaded: string | null;
  lastError: string | null;
  publishing: boolean;
  pass: Download | null;
}

export interface LeadStep {
  to: number;
  every: number;
}

export interface ModelRun {
  hour: number;
  steps: LeadStep[];
  leads: number;
  delayMinutes: [number, number];
}

export interface Coverage {
  north: number;
  west: number;
  south: number;
  east: number;
}

export interface ModelInfo {
  id: string;
  label: string;
  provider?: string;
  ai?: boolean;
  product?: string;
  coverage: Coverage | null;
  fields: string[];
  fetched?: boolean;
  cycles: number[];
  publishedCycles?: number[];
  runs: ModelRun[];
  delayMinutes: [number, number];
  attribution: string;
  newest: { cycle: string; leads: number; maxLead: number } | null;
}

export interface RunGrid {
  nx: number;
  ny: number;
  lat0: number | null;
  lon0: number | null;
  dlat: number | null;
  dlon: number | null;
  global: boolean;
}

export interface LoadedRun {
  model: string;
  cycle: string;
  switchTime?: string;
  leads: number[];
  grid?: RunGrid;
  hasMsl: boolean;
  bytes?: number;
  fields?: Partial<Record<'clouds' | 'rain' | 'temp' | 'snow', number>>;
  onDemand?: string[];
}

export interface AvailableCycle {
  cycle: string;
  leads: number;
  maxLead: number;
  received?: number;
  displayReceived?: number;
}

export interface GameWind {
  lastWindUpdate: string | null;
  cycle: string | null;
  lastFineWindUpdate?: string | null;
  fineCycle?: string | null;
  receivedAt?: string | null;
}

export interface RunsAnswer {
  now?: string;
  model: string;
  gameDelayHours: number;
  gameBlendHours: number;
  gameActiveCycle: string | null;
  gameWind?: GameWind | null;
  activeLoadedCycle?: string | null;
  expectedLeads?: number;
  loaded: LoadedRun[];
  available: AvailableCycle[];
  fetch: ModelFetchState;
  models: ModelInfo[];
}

export interface ModelStorage {
  id: string;
  fetched: boolean;
  retiring: boolean;
  status: ModelFetchState | null;
  onDemand: Download | null;
  disk: { cycles: number; bytes: number; oldest: string; newest: string } | null;
  inMemory: string[];
}

export interface DownloadsAnswer {
  now: string;
  fetching: boolean;
  keepDays: number;
  keepGfs: boolean;
  displayOnDemand: boolean;
  models: ModelStorage[];
  land: { source: string | null; pending: boolean; status: ModelFetchState | null };
  coast: { osm: 'disk' | 'storage' | null; gshhg: 'disk' | 'storage' | null };
  storage: string | null;
}

export interface Frame {
  valid: string;
  cycle: string;
  lead: number;
  blend?: { cycle: string; lead: number; weight: number };
}

// The weather at one point and time, as the readout and the weather table read it.
export interface PointWeather {
  time: string;
  leadHours: number;
  speedKt: number;
  direction: number;
  mslHpa: number | null;
  cloudPct: number | null;
  rainMmH: number | null;
  tempC: number | null;
  snow: number | null;
}

export interface WindReadout extends PointWeather {
  lat: number;
  lon: number;
  u?: number; // m/s, eastward
  v?: number; // m/s, northward
  model: string;
  cycle: string;
  run: { model: string; cycle: string; wind: string; segments?: { cycle: string }[] } | null;
  blend: { from: string; to: string; share: number } | null;
}

export interface GridHeader {
  nx: number;
  ny: number;
  lo1: number;
  la1: number;
  dx: number;
  dy: number;
  globalGrid: boolean;
  min?: number[];
  max?: number[];
  png?: { transfer: 'linear' | 'log' | 'signed'; min: number; max: number };
  scale?: number;
  offset?: number;
  [key: string]: unknown;
}

export type WeatherPoint = PointWeather;

export interface PressureCentre {
  kind: 'H' | 'L';
  lat: number;
  lon: number;
  hpa: number;
  persistence: number;
}

export interface AppInfo {
  app?: boolean;
  version: string;
  platform: string;
  port: number;
  wantedPort: number;
  dataDir: string;
  // Other accounts may write in the data folder in use: the page warns of it.
  dataDirWritableByOthers?: boolean;
  defaultDataDir: string | null;
  logDir: string;
  settingsPath?: string;
  land: string | null;
  restart?: boolean;
  fullscreen: boolean;
}

export interface Settings {
  port: number;
  dataDir: string | null;
  fetch: boolean;
  models: string[];
  keepDays: number;
  keepGfs: boolean | null;
  forecastDays: number;
  displayOnDemand: boolean;
  filesUrl?: string;
  updateChannel: string;
  updateUrl?: string;
  telemetry: boolean;
  welcomed: boolean;
  [key: string]: unknown;
}

export interface SettingsAnswer {
  settings: Settings;
  restart: boolean;
  applied: { added: string[]; removed: string[]; steps: boolean; keepDays: boolean };
}

export interface UpdateStatus {
  current: string;
  channel: string;
  available: { version: string; notes: string | null; date?: string | null } | null;
  atStart: boolean;
  checking?: boolean;
  lastCheck?: string | null;
  installing: { got: number; total: number | null } | null;
  error: string | null;
}
