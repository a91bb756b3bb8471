// Types of the Node.js range check, for its tests.
export const PACKAGE_FILE: URL;
export function engineRange(file?: URL | string): string;
export function fits(version: string, range: string): boolean;
