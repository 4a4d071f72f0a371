// src/ holds only folders: a file here belongs to no layer.
