// SParticleDeclaration::GatherUsage: completes a layer's declaration from
// what its compiled stage programs read, write and call.
#include "ps_particle_declaration.h"
#include "ps_nodegraph_frontend.h"

#include "cp_ir_module.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		constexpr u32	kAccessRead = 1u << 0;
		constexpr u32	kAccessWritten = 1u << 1;
		constexpr u32	kRestrictNoWrite = 1u << 1;
		constexpr u32	kFunctionSideEffects = 1u << 7;
		constexpr u32	kDeathSlot = 5;

		// What the walk accumulates per field until every program was seen.
		// The constant is kept as plain lanes: the list's storage need not
		// honour the pool entries' 32-byte alignment.
		struct SFieldUsage
		{
			// Zero-initialised, but zeros alone don't mean a constant was seen: m_HasConstant
			// tells a real all-zero constant from an empty entry.
			u32					m_Constant[8] = {};
			SValueRange			m_Range = {};
			bool				m_HasConstant = false;
			bool				m_HasRange = false;
		};

		bool	_StartsWith(CStringView s, const char *prefix)
		{
			const u32	n = u32(std::strlen(prefix));
			return s.Length() >= n && std::memcmp(s.Data(), prefix, n) == 0;
		}

		// A range record has no separate "present" flag, so one whose bytes are all zero counts as
		// no range and leaves the field's gathered range alone.
		bool	_HasRange(const SCompilerIRExternalRange &r)
		{
			for (u8 b : r.m_Bytes)
			{
				if (b != 0)
					return true;
			}
			return false;
		}

		struct SNames
		{
			CStringId	m_Insert{ "insert" };
			CStringId	m_VRand{ "vrand" };
			CStringId	m_Kill{ "self.kill" };
			CStringId	m_ReadKillBit{ "self.readKillBit" };
			CStringId	m_MetaData{ "self.metaData" };
			CStringId	m_RandCtxField{ "_DRandCtx" };
			// The random-context symbol is "RandContext"; its type, what the
			// external carries, is "RandCtx".
			CStringId	m_RandContextType{ "RandCtx" };
			CStringId	m_EffectOrientation{ "effect.orientation" };
			CStringId	m_EffectScale{ "effect.scale" };
		};

		// The decompositions of its instance's transforms a call reads
		// (m_UsageFlags: bit 0 the orientations, which bring the scales along,
		// bit 1 the scales): the instance data decomposes the transforms of
		// an effect only when one of its layers reads them. The effect's axes
		// and the transforms between the effect's frame and the world read
		// both; the position and velocity read the matrices themselves.
		u32		_TransformUsage(CStringId name, const SNames &names)
		{
			// The two exact names are compared as ids first; the string view is only needed for
			// the prefix families. For example "effect.axisUp" matches the prefix and gets both
			// flags, while "effect.scale" gets the scale flag alone.
			if (name == names.m_EffectOrientation)
				return SParticleDeclaration::Usage_EffectOrientations;
			if (name == names.m_EffectScale)
				return SParticleDeclaration::Usage_EffectScales;
			const CStringView	s = name.ToStringView();
			if (_StartsWith(s, "effect.axis") || _StartsWith(s, "xform_") || _StartsWith(s, "dxformdx_") || _StartsWith(s, "dxformdt_"))
				return SParticleDeclaration::Usage_EffectOrientations | SParticleDeclaration::Usage_EffectScales;
			return 0;
		}

		// Merge runs once per stage program, then Assign once after the last. Flags and new fields
		// go straight into the declaration, while constants and ranges wait in m_Usage, because a
		// later program can still contradict a constant or widen a range.
		class CUsageWalk
		{
		public:
			CUsageWalk(SParticleDeclaration &decl) : m_Decl(decl) {}

			// Returns false only when a field or its usage entry could not be added. Events or
			// side effects in the program mark the evolution as having side effects; the same
			// finding in slot 5 also makes the layer evolve on death.
			bool	Merge(const CCompilerIR &ir, u32 slot)
			{
				bool	usesEvents = false;
				if (!_MergeExternals(ir, usesEvents))
					return false;
				const bool	sideEffects = _MergeFunctions(ir);
				if (usesEvents || sideEffects)
				{
					m_Decl.m_HasEvolutionSideEffects = true;
					if (slot == kDeathSlot)
						m_Decl.m_NeedsEvolveOnDeath = true;
				}
				return true;
			}

			// The call sites of one program whose callee starts with `prefix`.
			static u32	CountCalls(const CCompilerIR &ir, const char *prefix)
			{
				u32	count = 0;
				const Compiler::IR::PFunction	&fn = ir.Function();
				if (fn == nullptr)
					return 0;
				for (u32 p = 0; p < fn->Count(); ++p)
				{
					const Compiler::IR::SOp_Generic	&op = fn->At(p);
					// Counts call sites in the op list, not executions. The opcode is tested
					// first, so m_NameWord is read as a string id for function calls alone.
					if (op.m_Opcode == Compiler::IR::Opcode_FunctionCall && _StartsWith(CStringId::FromId(op.m_NameWord).ToStringView(), prefix))
						++count;
				}
				return count;
			}

			// Constant fields get their pool entry, the others their range.
			bool	Assign()
			{
				for (u32 f = 0; f < m_Decl.m_Fields.Count(); ++f)
				{
					SParticleDeclaration::SField	&field = m_Decl.m_Fields[f];
					// m_Usage stays empty when no external of any program matched or added a
					// field, hence the bounds check and the null pointer.
					const SFieldUsage				*u = f < m_Usage.Count() ? &m_Usage[f] : nullptr;
					// The candidate flag alone is not enough: a field that no program mentioned
					// still carries it but has no value to store.
					if ((field.m_Flags & SParticleDeclaration::SField::Flag_ConstantCandidate) != 0 && u != nullptr && u->m_HasConstant)
					{
						SCompilerIRConstant	constant;
						std::memcpy(constant.m_Lanes, u->m_Constant, sizeof(constant.m_Lanes));
						field.m_ConstantSlot = m_Decl.AddConstant(constant);
						if (field.m_ConstantSlot == kInvalidIndex)
							return false;
					}
					// Deliberately not an else: a constant field that also gathered a range gets
					// both slots. A range slot already set on the declaration is kept, and the
					// gathered range is then ignored.
					if (field.m_RangeSlot == kInvalidIndex && u != nullptr && u->m_HasRange)
					{
						field.m_RangeSlot = m_Decl.AddRange(u->m_Range);
						if (field.m_RangeSlot == kInvalidIndex)
							return false;
					}
				}
				return true;
			}

		private:
			// A name the layer does not declare is ignored; marking never adds a field.
			void	_MarkField(CStringId name)
			{
				const u32	f = m_Decl.FindFieldIndex(name);
				if (f != kInvalidIndex)
					m_Decl.m_Fields[f].m_Flags |= SParticleDeclaration::SField::Flag_Used;
			}

			// Each external is resolved by name in a fixed order: a declared field, then a new
			// field if the program may write it, then an attribute, an event and last the random
			// context. The first match decides.
			bool	_MergeExternals(const CCompilerIR &ir, bool &usesEvents)
			{
				const CCompilerIRExternalsDef	&externals = ir.Externals();
				for (u32 i = 0; i < externals.Count(); ++i)
				{
					const CCompilerIRExternalsDef::SExternal	&e = externals[i];
					u32	f = m_Decl.FindFieldIndex(e.m_Name);
					if (f == kInvalidIndex)
					{
						// A stream without the no-write restriction becomes a field even if this
						// program only reads it. Other externals also need the written bit in
						// m_Access. With the restriction bit set, nothing is added.
						const bool	writable = (e.m_Restrictions & kRestrictNoWrite) == 0 &&
											   (e.m_MetaType == Compiler::IR::MetaType_Stream || (e.m_Access & kAccessWritten) != 0);
						if (!writable)
						{
							const u32	a = m_Decl.FindAttributeIndex(e.m_Name);
							if (a != kInvalidIndex)
								m_Decl.m_Attributes[a].m_Flags |= 1u;
							else
							{
								const u32	ev = m_Decl.FindEventIndex(e.m_Name);
								if (ev != kInvalidIndex)
								{
									m_Decl.m_Events[ev].m_Flags |= 1u;
									usesEvents = true;
								}
								else if (e.m_TypeName == m_Names.m_RandContextType)
									_MarkField(m_Names.m_RandCtxField);
							}
							continue;
						}
						// New fields start as constant candidates and lose that flag below as soon
						// as a program contradicts it. A negative type id is stored as 0.
						f = m_Decl.AddField(e.m_Name, e.m_Type < 0 ? 0u : u32(e.m_Type), e.m_Size, SParticleDeclaration::SField::Flag_ConstantCandidate);
						if (f == kInvalidIndex)
							return false;
					}
					// The array grows before the two references below are taken, since adding a
					// field or resizing could move the elements they refer to.
					if (m_Usage.Count() < m_Decl.m_Fields.Count() && !m_Usage.Resize(m_Decl.m_Fields.Count()))
						return false;
					SParticleDeclaration::SField	&field = m_Decl.m_Fields[f];
					SFieldUsage						&u = m_Usage[f];
					// Only a read marks the field used; a field that programs write and none reads
					// gains no flag here.
					if ((e.m_Access & kAccessRead) != 0)
						field.m_Flags |= SParticleDeclaration::SField::Flag_Used;
					if ((field.m_Flags & SParticleDeclaration::SField::Flag_ConstantCandidate) != 0)
					{
						// An initial value outside the program's constant table means the value is
						// unknown here, which ends the candidacy. Otherwise the first program's
						// lanes are kept and later ones must match them bit for bit, so 0.0 and
						// -0.0 count as different. The flag is not restored once cleared, so the
						// order of programs doesn't matter.
						if (e.m_InitialValue >= ir.ConstantCount())
							field.m_Flags &= ~u32(SParticleDeclaration::SField::Flag_ConstantCandidate);
						else if (!u.m_HasConstant)
						{
							std::memcpy(u.m_Constant, ir.Constants()[e.m_InitialValue].m_Lanes, sizeof(u.m_Constant));
							u.m_HasConstant = true;
						}
						else if (std::memcmp(u.m_Constant, ir.Constants()[e.m_InitialValue].m_Lanes, sizeof(u.m_Constant)) != 0)
							field.m_Flags &= ~u32(SParticleDeclaration::SField::Flag_ConstantCandidate);
					}
					const SCompilerIRExternalRange	&r = externals.RangeAt(i);
					if (_HasRange(r))
					{
						static_assert(sizeof(SCompilerIRExternalRange) == sizeof(SValueRange), "range records of one size");
						SValueRange	range;
						std::memcpy(&range, r.m_Bytes, sizeof(range));
						// The first range is taken as it is and later ones are merged into it by
						// union, so the result covers what each program reported.
						if (u.m_HasRange)
						{
							SValueRange	merged;
							SValueRange::Union(merged, u.m_Range, range, s32(field.m_Type), false);
							u.m_Range = merged;
						}
						else
						{
							u.m_Range = range;
							u.m_HasRange = true;
						}
					}
				}
				return true;
			}

			// True when a called function has side effects.
			bool	_MergeFunctions(const CCompilerIR &ir)
			{
				bool	sideEffects = false;
				const CCompilerIRExternalsDef	&externals = ir.Externals();
				for (const CCompilerIR::SExternalFunction &fn : ir.ExternalFunctions())
				{
					if ((fn.m_Flags & kFunctionSideEffects) != 0)
						sideEffects = true;
					// The side-effect test above still applies to vrand; the remaining checks,
					// sampler binding included, are skipped for it.
					if (fn.m_Name == m_Names.m_VRand)
						continue;
					if (fn.m_Name == m_Names.m_Insert)
						m_Decl.m_IsFrameSubdividable = false;
					// Both kill functions depend on the metadata field, so it is marked used even
					// if no external of the program reads it.
					if (fn.m_Name == m_Names.m_Kill || fn.m_Name == m_Names.m_ReadKillBit)
						_MarkField(m_Names.m_MetaData);
					m_Decl.m_UsageFlags |= _TransformUsage(fn.m_Name, m_Names);
					// An index past the externals means the call is not bound to one, so there is
					// no sampler to update.
					if (fn.m_External >= externals.Count())
						continue;
					const CCompilerIRExternalsDef::SExternal	&bound = externals[fn.m_External];
					const u32	s = m_Decl.FindSamplerIndex(bound.m_Name);
					if (s == kInvalidIndex)
						continue;
					SParticleDeclaration::SSampler	&sampler = m_Decl.m_Samplers[s];
					sampler.m_UsageFlags |= SParticleDeclaration::SSampler::UsageFlagsOf(sampler.m_Type, fn.m_Name.ToStringView());
				}
				return sideEffects;
			}

			SParticleDeclaration	&m_Decl;
			TArray<SFieldUsage>		m_Usage;		// by field index
			SNames					m_Names;
		};
	}

	bool	SParticleDeclaration::GatherUsage(const Nodegraph::CFrontendStageTable &stages)
	{
		CUsageWalk	walk(*this);
		for (u32 r = 0; r < stages.Count(); ++r)
		{
			// Within a stage row the debug draw counts are the maximum over its slots, and rows
			// are then summed. Rows with 2 and 3 line calls in their slots, then 1 in another row,
			// add 3 + 1 = 4 to the member.
			u32	lines = 0, values = 0;
			for (u32 slot = 0; slot < Nodegraph::SSimStageIRs::Slot__Count; ++slot)
			{
				const PCompilerIR	&ir = stages[r].m_IRs[slot];
				if (ir == nullptr || ir->Empty())
					continue;
				if (!walk.Merge(*ir, slot))
					return false;
				const u32	l = CUsageWalk::CountCalls(*ir, "debug.drawLine");
				const u32	v = CUsageWalk::CountCalls(*ir, "debug.drawValue");
				lines = l > lines ? l : lines;
				values = v > values ? v : values;
			}
			m_DebugDrawLineCountMax += lines;
			m_DebugDrawValueCountMax += values;
		}
		// Has to come after all programs are merged: pool entries are handed out from the final
		// constants and ranges.
		return walk.Assign();
	}
}
