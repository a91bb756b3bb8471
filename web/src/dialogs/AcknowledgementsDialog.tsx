// The acknowledgements dialog: the data sources with their licences and credits, and the licence
// of each package in the build (licences/packages.json, made at build time).
import { useEffect, useState } from 'react';
import { t } from '../state/messages';
import { openLink } from '../state/desktop';
import { Dialog } from '../ui/Dialog';

const DATA_SOURCES: { name: string; licence: string; credit: string; url?: string }[] = [
  { name: 'NOAA GFS, AIGFS', licence: 'public domain', credit: 'NOAA', url: 'https://www.nco.ncep.noaa.gov/pmb/products/gfs/' },
  { name: 'ECMWF IFS, AIFS', licence: 'CC BY 4.0', credit: 'Source: ECMWF open data, CC BY 4.0', url: 'https://www.ecmwf.int/en/forecasts/datasets/open-data' },
  { name: 'DWD ICON-EU', licence: 'CC BY 4.0', credit: 'Deutscher Wetterdienst', url: 'https://opendata.dwd.de/' },
  { name: 'ECCC GDPS', licence: 'ECCC Data Servers End-use Licence', credit: 'Environment and Climate Change Canada', url: 'https://eccc-msc.github.io/open-data/licence/readme_en/' },
  { name: 'GSHHG', licence: 'LGPL-3.0', credit: 'ack.gshhg', url: 'https://www.soest.hawaii.edu/pwessel/gshhg/' },
  { name: 'OpenStreetMap', licence: 'ODbL', credit: '© OpenStreetMap contributors', url: 'https://www.openstreetmap.org/copyright' },
  { name: 'Natural Earth', licence: 'public domain', credit: 'Natural Earth', url: 'https://www.naturalearthdata.com/' },
  { name: 'GeoNames', licence: 'CC BY 4.0', credit: 'ack.geonames', url: 'https://www.geonames.org/' },
  { name: 'Noto Sans', licence: 'SIL OFL 1.1', credit: 'ack.noto', url: 'https://notofonts.github.io/' },
  { name: 'ack.polars', licence: 'ack.polars.licence', credit: 'ack.polars.credit' },
];

interface PackageLicence {
  name: string;
  version: string;
  licence: string;
  text: string | null;
}

export function AcknowledgementsDialog() {
  const [packages, setPackages] = useState<PackageLicence[] | null | undefined>(undefined);
  useEffect(() => {
    fetch('/licences/packages.json')
      .then((r) => (r.ok ? r.json() : null))
      .then((j: { packages?: PackageLicence[] } | null) => setPackages(j?.packages ?? null), () => setPackages(null));
  }, []);
  const tx = (s: string) => (s.startsWith('ack.') ? t(s) : s);
  return (
    <Dialog title={t('ack.title')} wide>
      <h3>{t('ack.data')}</h3>
      <table className="ack">
        <tbody>
          {DATA_SOURCES.map((d) => (
            <tr key={d.name}>
              <td>{d.url ? <a href={d.url} onClick={(e) => { e.preventDefault(); openLink(d.url as string); }}>{tx(d.name)}</a> : tx(d.name)}</td>
              <td>{tx(d.licence)}</td>
              <td>{tx(d.credit)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <h3>{t('ack.libraries')}</h3>
      {packages === undefined ? (
        <p className="muted">…</p>
      ) : packages === null ? (
        <p>{t('ack.noList')}</p>
      ) : (
        packages.map((p) => (
          <details key={p.name}>
            <summary>
              {p.name} {p.version} · {p.licence}
            </summary>
            <pre className="licence">{p.text ?? t('ack.noFile', { licence: p.licence })}</pre>
          </details>
        ))
      )}
    </Dialog>
  );
}
