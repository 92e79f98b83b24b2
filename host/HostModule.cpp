// The headless host engine. Its services are declared in the headers of this folder.
