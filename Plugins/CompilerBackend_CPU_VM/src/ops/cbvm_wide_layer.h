// The eight-lane layer of a wide handler unit, by the instruction set the
// unit is built for (QW_SIMD_AVX_UNIT or QW_SIMD_AVX2_UNIT, defined before any
// include): `QwCbvmWideLayer`, the entry name QW_CBVM_WIDE_ENTRY
// (_ExecBytecode_AVX or _ExecBytecode_AVX2) and QW_CBVM_WIDE_NAME for the
// profiler scopes. Included between the unit's QW_SIMD_BEGIN_* and
// QW_SIMD_END_* marks, ahead of the op's shared .impl. Private to the
// plug-in's sources.
#pragma once

#if defined(QW_SIMD_AVX2_UNIT)
#	include "mt_simd_avx2.h"
namespace Flarewisp { typedef SIMD::SLayerAVX2	QwCbvmWideLayer; }
#	define QW_CBVM_WIDE_ENTRY	_ExecBytecode_AVX2
#	define QW_CBVM_WIDE_NAME	"AVX2"
#elif defined(QW_SIMD_AVX_UNIT)
#	include "cbvm_simd_avx_layer.h"
namespace Flarewisp { typedef CBVM::AvxLanes::SLayerAVX	QwCbvmWideLayer; }
#	define QW_CBVM_WIDE_ENTRY	_ExecBytecode_AVX
#	define QW_CBVM_WIDE_NAME	"AVX"
#else
#	error "a wide handler unit defines QW_SIMD_AVX_UNIT or QW_SIMD_AVX2_UNIT first"
#endif
