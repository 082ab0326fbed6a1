// The process-wide intrinsic signature table and its registration driver.
#include "cp_intrinsic_signatures.h"

namespace Flarewisp
{
	namespace Compiler
	{
		namespace
		{
			TArray<SIntrinsicSignature>	g_Signatures;
			FnIntrinsicGroup			g_Groups[IntrinsicGroup_Count] = {};

			// The view carries its own stride, so it can walk a plain s32 array or the m_Type
			// fields inside an array of arguments.
			bool	SameTypes(const TArray<SIntrinsicArgument> &args, TStridedMemoryView<const s32> types)
			{
				if (args.Count() != types.Count())
					return false;
				for (u32 i = 0; i < args.Count(); ++i)
					if (args[i].m_Type != types[i])
						return false;
				return true;
			}

			// Goes through CopyFrom one template at a time because each copy can fail; on false,
			// dst may hold only part of the list.
			bool	CopyTemplates(TArray<SIntrinsicCallTemplate> &dst, const TArray<SIntrinsicCallTemplate> &src)
			{
				dst.Clear();
				if (!dst.Reserve(src.Count()))
					return false;
				for (const SIntrinsicCallTemplate &t : src)
				{
					SIntrinsicCallTemplate	copy;
					if (!copy.CopyFrom(t) || dst.PushBack(std::move(copy)) == kInvalidIndex)
						return false;
				}
				return true;
			}
		}

		// The argument list is copied last, as the one step here that reports failure.
		bool	SIntrinsicCallTemplate::CopyFrom(const SIntrinsicCallTemplate &other)
		{
			m_Name = other.m_Name;
			m_ResultType = other.m_ResultType;
			m_Words[0] = other.m_Words[0];
			m_Words[1] = other.m_Words[1];
			m_Flags = other.m_Flags;
			m_TimesDerivative = other.m_TimesDerivative;
			__builtin_memcpy(m_Data, other.m_Data, sizeof(m_Data));
			m_Aux = other.m_Aux;
			return m_Arguments.Copy(other.m_Arguments);
		}

		bool	SIntrinsicSignature::CopyFrom(const SIntrinsicSignature &other)
		{
			m_Name = other.m_Name;
			m_ReturnType = other.m_ReturnType;
			m_Word = other.m_Word;
			m_DerivativeArgument = other.m_DerivativeArgument;
			m_GradientForm = other.m_GradientForm;
			m_SubstituteForm = other.m_SubstituteForm;
			return m_Owners.Copy(other.m_Owners) && m_Arguments.Copy(other.m_Arguments) &&
				   CopyTemplates(m_Derivatives, other.m_Derivatives) && CopyTemplates(m_Antiderivatives, other.m_Antiderivatives);
		}

		// Keeps one entry per name, return type, argument types and presence of owners. A match
		// only gains the new owners: {5} followed by {5, 9} leaves one entry owned by 5 and 9,
		// with the derivatives of the first registration.
		bool	FindOrAddIntrinsicSignature(const SIntrinsicSignature &signature)
		{
			// The stride of a whole argument makes the view step from one m_Type to the next; an
			// empty list has no element 0 to point at.
			const TStridedMemoryView<const s32>	types(signature.m_Arguments.Empty() ? nullptr : &signature.m_Arguments[0].m_Type, signature.m_Arguments.Count(), sizeof(SIntrinsicArgument));
			for (SIntrinsicSignature &e : g_Signatures)
			{
				if (e.m_Name != signature.m_Name || e.m_ReturnType != signature.m_ReturnType || e.m_Owners.Empty() != signature.m_Owners.Empty() ||
					!SameTypes(e.m_Arguments, types))
					continue;
				for (u32 owner : signature.m_Owners)
					if (!e.m_Owners.Contains(owner) && e.m_Owners.PushBack(owner) == kInvalidIndex)
						return false;
				return true;
			}
			SIntrinsicSignature	copy;
			if (!copy.CopyFrom(signature))
				return false;
			return g_Signatures.PushBack(std::move(copy)) != kInvalidIndex;
		}

		// Owner 0 matches only entries without owners. The pointer leads into the table, so it
		// must not be kept across a call that adds or clears signatures.
		const SIntrinsicSignature	*FindIntrinsicSignature(u32 owner, u32 name, s32 returnType, TStridedMemoryView<const s32> argumentTypes)
		{
			for (const SIntrinsicSignature &e : g_Signatures)
			{
				if (e.m_Name != name || e.m_ReturnType != returnType || !SameTypes(e.m_Arguments, argumentTypes))
					continue;
				if (owner == 0 ? e.m_Owners.Empty() : e.m_Owners.Contains(owner))
					return &e;
			}
			return nullptr;
		}

		u32		IntrinsicSignatureCount() { return g_Signatures.Count(); }

		void	ClearIntrinsicSignatures() { g_Signatures.Clean(); }

		// A null registration empties the slot, and a group out of range is ignored.
		void	SetIntrinsicSignatureGroup(u32 group, FnIntrinsicGroup registration)
		{
			if (group < IntrinsicGroup_Count)
				g_Groups[group] = registration;
		}

		// Runs the groups in index order and stops at the first that fails, without rolling back
		// the earlier ones.
		bool	RegisterIntrinsicSignatures()
		{
			for (FnIntrinsicGroup group : g_Groups)
				if (group != nullptr && !group())
					return false;
			return true;
		}
	}
}
