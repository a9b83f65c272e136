// The typed catalogue of everything the page asks of the native side.
export * from './types';
export * from './commands';
export * from './events';
export * from './shell';
export * from './preview';
export { errorText, messageHandlerSend, type Send } from './bridge';
