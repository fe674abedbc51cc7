// zelto-headless under node (the web build's, on the machine's own files): the environment's
// ZELTO_* settings are the program's, as they are for the desktop's zelto-headless.
Module.preRun = Module.preRun || [];
Module.preRun.push(() => {
  Object.keys(process.env).filter((name) => name.startsWith('ZELTO_')).forEach((name) => {
    ENV[name] = process.env[name];
  });
});
Module.thisProgram = 'zelto-headless';
