// The wide mfn1 and mfn2 handlers, AVX build (see
// cbvm_meta_op_math_function.impl). Compiled for AVX function by function;
// the run loop picks this table only when the enabled features say so.
#define QW_SIMD_AVX_UNIT
#include "mt_simd_isa.h"

// The back end's declarations stay at the baseline: included first.
#include "cbvm_meta_ops.h"
#include "cbvm_math_function_kernels.h"
#include "cp_value_types.h"

QW_SIMD_BEGIN_AVX
#include "cbvm_wide_layer.h"
#include "cbvm_math_function_lane_tables.h"
#include "cbvm_meta_op_math_function.impl"
QW_SIMD_END_AVX
