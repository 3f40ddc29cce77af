// PIO data phases: words through the Data register, block by block.
#pragma once
#include "image/databuffer.h"

// 0 the phase ended with CHECK clear; 1 CHECK set or the busy wait timed out.
int ReciveData(DataBuffer* dataIn);
int TransData(DataBuffer* dataOut);
