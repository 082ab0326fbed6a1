// The sim.wave declarations, called by the sim group between its id
// functions and isDeterministic.
#pragma once

#include "../scripts_builtins/builtins_decl.h"

namespace Flarewisp
{
	namespace SimWave
	{
		// Fills an already created `wave` registry. It stops and returns false at the first
		// failure, leaving earlier declarations in place.
		bool	DeclareWaveBuiltins(ParticleScript::CDeclarer &declarer, CCompilerSymbolRegistry &wave, const BuiltinDecl::STypes &types);
	}
}

namespace Flarewisp
{
	class CCompilerIRRangesBuilder;

	namespace SimWave
	{
		typedef Compiler::IR::CRegID	CRegID;

		// Expand hooks (the inline-call stage's call expansion).
#define QW_WAVE_EXPAND(name)	bool	name(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir)
		// An expand hook returns true once the call at `position` has been folded or retargeted.
		// False leaves that call as it is, though WaveLogicExpand may have simplified later
		// instructions.
		QW_WAVE_EXPAND(WaveUniformFold);
		QW_WAVE_EXPAND(WaveLogicExpand);
		QW_WAVE_EXPAND(WaveRatioExpand);
		QW_WAVE_EXPAND(WaveSumExpand);
		QW_WAVE_EXPAND(WaveAtExpand);
		QW_WAVE_EXPAND(WaveMinExpand);
		QW_WAVE_EXPAND(WaveMaxExpand);
		QW_WAVE_EXPAND(WaveNoExpand);
#undef QW_WAVE_EXPAND

		// Range hooks.
#define QW_WAVE_RANGE(name)	bool	name(const CCompilerIR *module, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *options, \
										 const Compiler::IR::SOp_Generic *op, SValueRange *out)
		// A range hook writes `out` only when it returns true; false means nothing is known.
		QW_WAVE_RANGE(WaveArgumentRange);
		QW_WAVE_RANGE(WaveSumRange);
		QW_WAVE_RANGE(WavePrefixSumRange);
		QW_WAVE_RANGE(WaveRatioRange);
#undef QW_WAVE_RANGE
	}
}
