// Lets a module that is still headers only build as a library.
