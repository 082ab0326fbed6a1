// The intrinsic signature table: how the expansion of time derivatives and
// integrals differentiates and integrates calls of native functions.
//
// One process-wide array of entries, each naming a function signature (its
// owner object types, name, return type and argument types) with templates
// of the calls that compute its derivative and antiderivative. The script
// built-ins fill it at start-up through the registration groups; compiles
// only read it; shutdown clears it. No lock: written only while nothing
// compiles.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"

namespace Flarewisp
{
	namespace Compiler
	{
		struct SIntrinsicArgument
		{
			s32		m_Type = -1;		// value type id
			u32		m_Name = 0;			// string id
			u32		m_Flags = 0;
			u32		m_Extra = 0;
		};

		// A call the expansion inserts: the function to call, its result type,
		// what the IR's external function record receives, and whether the
		// result is multiplied by the argument's derivative.
		struct SIntrinsicCallTemplate
		{
			u32							m_Name = 0;
			s32							m_ResultType = -1;
			u32							m_Words[2] = {};
			TArray<SIntrinsicArgument>	m_Arguments;
			u32							m_Flags = 0;
			u32							m_TimesDerivative = 0;
			u8							m_Data[32] = {};
			u32							m_Aux = 0;

			bool	CopyFrom(const SIntrinsicCallTemplate &other);
		};

		struct SIntrinsicSignature
		{
			TArray<u32>						m_Owners;		// empty: a free function
			u32								m_Name = 0;
			s32								m_ReturnType = -1;
			TArray<SIntrinsicArgument>		m_Arguments;
			u32								m_Word = 0;
			u32								m_DerivativeArgument = kInvalidIndex;	// past the arguments: argument 0
			u8								m_GradientForm = 0;		// derivative = dot(first template, argument')
			u8								m_SubstituteForm = 0;	// templates take argument' for the argument
			TArray<SIntrinsicCallTemplate>	m_Derivatives;
			TArray<SIntrinsicCallTemplate>	m_Antiderivatives;

			bool	CopyFrom(const SIntrinsicSignature &other);
			// The argument entering the chain rule.
			u32		DerivativeArgument() const { return m_DerivativeArgument < m_Arguments.Count() ? m_DerivativeArgument : 0; }
		};

		// Merges into the entry of the same name, return type and argument types
		// (both free or both owned) the owner ids it lacks, or appends a deep copy.
		// False only when the table cannot grow.
		bool	FindOrAddIntrinsicSignature(const SIntrinsicSignature &signature);
		// The first entry with that name, return type and argument types whose
		// owner list holds `owner` (owner 0: a free function); null when none.
		const SIntrinsicSignature	*FindIntrinsicSignature(u32 owner, u32 name, s32 returnType, TStridedMemoryView<const s32> argumentTypes);
		u32		IntrinsicSignatureCount();
		// Destroys every entry and frees the table.
		void	ClearIntrinsicSignatures();

		// Registration groups of the script built-ins, run in slot order: 0 the
		// noise functions, 1 the effect functions, 2 the view functions, 3 the
		// further built-ins. Null empties a slot.
		enum EIntrinsicGroup : u32
		{
			IntrinsicGroup_Noise,
			IntrinsicGroup_Effect,
			IntrinsicGroup_View,
			IntrinsicGroup_Further,
			IntrinsicGroup_Count,
		};
		typedef bool	(*FnIntrinsicGroup)();
		void	SetIntrinsicSignatureGroup(u32 group, FnIntrinsicGroup registration);
		// Runs the set groups in order, stopping at the first that fails; true
		// when all succeeded.
		bool	RegisterIntrinsicSignatures();
	}
}
