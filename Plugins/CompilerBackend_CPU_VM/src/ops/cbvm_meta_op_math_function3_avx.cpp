// The wide mfn3 handler, AVX build: float lerp, clamp and within on eight
// lanes. Compiled for AVX function by function; the run loop picks this
// table only when the enabled features say so.
#define QW_SIMD_AVX_UNIT
#include "mt_simd_isa.h"

// The back end's declarations stay at the baseline: included first.
#include "cbvm_meta_ops.h"
#include "cbvm_math_function3_call.h"

#include <cstring>

QW_SIMD_BEGIN_AVX
#include "cbvm_simd_avx_layer.h"

namespace Flarewisp { typedef CBVM::AvxLanes::SLayerAVX	QwCbvmWideLayer; }
#define QW_CBVM_WIDE_ENTRY	_ExecBytecode_AVX
#define QW_CBVM_WIDE_NAME	"AVX"
#include "cbvm_meta_op_math_function3.impl"
QW_SIMD_END_AVX
