// Compiled with -mavx2 -mfma (see the tests' CMakeLists.txt).
#include "vector_exactness.h"
#include "vector_exactness_body.inl"

Flarewisp::u32 VectorExactness::RunAvx2Fma(Flarewisp::u32 *results)
{
	return Compute(results);
}
