// CCompilerIRRangesBuilder: a conservative value range, lane by lane, for
// every register of one IR function.
//
// Constants get their own value, externals a declared range (the block the
// module keeps per external, or an array the caller hands Prepare), and each
// instruction's result the range its opcode's transfer function derives from
// its operands' ranges. Operands are always defined earlier, so Analyze is
// one pass in the function's order.
//
// Approximated results (the VM's roots, exponentials, logarithms, sines and
// cosines, the angle functions, fast forms and the normalisation pattern
// v * rsqrt(dot(v, v))) are widened by a relative 2^-10 so that no rewrite
// trusts a bound the run time's estimate may cross.
//
// NaN: ranges bound the non-NaN values. A program rewritten from these
// ranges may differ from the original only on lanes that are NaN there.
//
// Storage: three arrays of 64-byte records (constants by pool index,
// instructions by position, externals by index), aligned to 16 bytes,
// through the kernel allocator. Failures are results (false).
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"

#include "cp_ir_value_range.h"
#include "cp_ir_function.h"
#include "cp_ir_module.h"
#include "cp_ir_optimizer_stats.h"

namespace Flarewisp
{
	class CCompilerIRFunctionEditor;
	class CCompilerIRRangesBuilder;

	// The range callback of an external function (third callback slot of
	// SCompilerIRExternalFunction): writes the call's result range, false to
	// fall back to the fixed range of the fourth slot (a const SValueRange *)
	// or the full range.
	typedef bool	(*FCompilerIRRangeCallback)(const CCompilerIR *module, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *options,
												const Compiler::IR::SOp_Generic *instruction, SValueRange *outRange);

	class CCompilerIRRangesBuilder
	{
	public:
		typedef Compiler::IR::CRegID	CRegID;

		static constexpr u32	kRangeCallbackSlot = 2;
		static constexpr u32	kFixedRangeSlot = 3;

		// One growable array of ranges.
		struct SRangeArray
		{
			SValueRange	*m_Data = nullptr;
			u32			m_Count = 0;
			u32			m_Capacity = 0;

			// Count n, new records zero: exactly n when empty, else n + n/2 + 8.
			bool	Resize(u32 count);
			// One record at `position`, later ones moved up; a full array grows
			// to count + (count + 1)/2 + 9 records (8 when empty).
			bool	Insert(u32 position, const SValueRange &range);
			void	Free();
		};

		explicit CCompilerIRRangesBuilder(CCompilerIRFunctionEditor *editor);
		~CCompilerIRRangesBuilder();

		CCompilerIRRangesBuilder(const CCompilerIRRangesBuilder &) = delete;
		CCompilerIRRangesBuilder	&operator=(const CCompilerIRRangesBuilder &) = delete;

		// Sizes the arrays to the module's constants, the function's
		// instructions and the module's externals and fills the constant and
		// external ranges. A non-empty `externalRanges` must hold one range per
		// external (false otherwise). False when an array cannot grow.
		bool	Prepare(TMemoryView<const SValueRange> externalRanges = TMemoryView<const SValueRange>());
		// Prepares from the externals' blocks when not prepared, then computes
		// every instruction's range. False when an array cannot grow.
		bool	Analyze(const SIROptimizerOptions &options);

		// The register's type and its range: a defined register reads its
		// instruction's range, a constant its pool entry's. A malformed float
		// range reads as the full float range. Valid until the arrays change.
		s32		GetRange(CRegID reg, const SValueRange *&outRange) const;
		// A constant through the editor, with its range; none on failure.
		CRegID	NewConstant(s32 type, const void *bytes, u32 size);
		// A range for an instruction inserted at `position`.
		bool	InsertRange(u32 position, const SValueRange &range);

		// One external's range and type (-2 outside the externals).
		s32		ExternalRange(u32 external, SValueRange &outRange) const;
		bool	SetExternalRange(u32 external, const SValueRange &range);

		const SValueRange	*InstructionRange(u32 position) const { return position < m_Instructions.m_Count ? &m_Instructions.m_Data[position] : nullptr; }
		u32		InstructionRangeCount() const { return m_Instructions.m_Count; }
		u32		ConstantRangeCount() const { return m_Constants.m_Count; }
		u32		ExternalRangeCount() const { return m_Externals.m_Count; }
		bool	Prepared() const { return m_Prepared; }
		CCompilerIRFunctionEditor	*Editor() const { return m_Editor; }

		// A range that carries no information: equal bounds, all excluded.
		static bool	IsEmpty(const SValueRange &range);

	private:
		void	_ComputeInstruction(u32 position, const SIROptimizerOptions &options, const CRegID *operands, const s32 *types,
									const SValueRange *const *ranges, u32 count, SValueRange &r);
		bool	_IsNormalisation(CRegID x, CRegID other, SValueRange &outRange) const;
		u32		_DefinitionThroughCopies(CRegID reg) const;

		CCompilerIRFunctionEditor	*m_Editor;
		SRangeArray					m_Constants;
		SRangeArray					m_Instructions;
		SRangeArray					m_Externals;
		bool						m_Prepared = false;
	};
}
