// The shared library is made of the project's object libraries.
