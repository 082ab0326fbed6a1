// The discretizer: paths from discretization points back to storage, the
// separation of points that share a storage, the rate stores, the storage
// widening and the removal of the points.
#include "ps_nodegraph_frontend_discretizer.h"
#include "ps_nodegraph_frontend_scope.h"

#include "nodegraph_ir_split_shared.h"

#include "kr_string.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		using namespace Compiler::IR;
		using SplitShared::DefiningOf;
		using SplitShared::Rate;
		// Gives discretization points their own storage and turns them into stores at the end of
		// the evolve function. DiscretizeIR first traces each point back to the load it comes
		// from, then handles the points in groups that share a load. Separate copies the
		// instructions that several points of a group need, and Finish sets rates, storage and
		// type, removes the point and appends the stores. Paths and arrays hold instruction
		// positions, so every insertion in the evolve function has to update them before they are
		// used again.
		typedef Compiler::IR::SOp_Generic	SOp;

		s32		PromoteTypes(s32 a, s32 b, bool keepQuaternion);

		u32		DuplicateExternal(CCompilerIR &ir, u32 external, CStringId name)
		{
			CCompilerIRExternalsDef	&externals = ir.Externals();
			if (external >= externals.Count())
				return kInvalidIndex;
			// Copied by value, because Append may move the table that holds the record.
			const CCompilerIRExternalsDef::SExternal	record = externals[external];
			const SCompilerIRExternalRange				range = externals.RangeAt(external);
			const u32	index = externals.Append(record, range);
			if (index != kInvalidIndex)
				externals[index].m_Name = name;
			return index;
		}

		namespace
		{
			constexpr s32	kNone = -1;

			// One run's working state over the evolve function. The three arrays
			// follow the function's positions through insertions.
			struct SDiscretizer
			{
				CFrontendBuildScope			&m_Scope;
				CCompilerIRFunctionEditor	&m_Evolve;
				CCompilerIRFunctionEditor	&m_Spawn;
				TArray<TArray<u32>>			m_Paths;	// point first, the load last
				// 1 for instructions that depend on the load of the group in hand.
				TArray<u8>					m_InCone;
				// The number, within its group, of the point that owns the instruction, or kNone.
				TArray<s32>					m_Claim;
				// Where the copy made for the current point stands, or kNone; Separate clears it
				// for each point, so that no two points share a copy.
				TArray<s32>					m_Copy;
				// Copies of points made for another point: once the walk has
				// given them their inputs they pass them on, as a removed point
				// does (their readers would otherwise read a register nothing
				// writes).
				TArray<u32>					m_PointCopies;
				// Set once a promotion was tried, which makes DiscretizeIR repair both functions
				// at the end.
				bool						m_TypeChanged = false;

				SDiscretizer(CFrontendBuildScope &scope, CCompilerIRFunctionEditor &evolve, CCompilerIRFunctionEditor &spawn)
				:	m_Scope(scope), m_Evolve(evolve), m_Spawn(spawn) {}

				CFunction	&Fn() { return *m_Evolve.Function(); }

				// Readers of the point's result are given its input instead, resolved to the
				// register that stands for it now.
				void	KillPoint(u32 p) { m_Evolve.KillInstruction(p, m_Evolve.ResolveRegister(Fn().At(p).Operand(0))); }
				bool	CollectPaths();
				bool	ResizeArrays();
				void	MarkCone(u32 load);
				bool	InsertCopy(u32 m, u32 n, TArray<u32> &path, TArray<u32> &stack, u32 &outCopy);
				bool	Claim(const TArray<u32> &groupPoints, u32 pathIndex, u32 point, s32 n);
				bool	Separate(const TArray<u32> &group);
				bool	Finish(u32 pathIndex, u32 n);
			};

			bool	SDiscretizer::CollectPaths()
			{
				CFunction	&fn = Fn();
				// Runs from the end, so the point furthest downstream is met first and can remove
				// the points upstream on its path before they start paths of their own.
				for (u32 p = fn.Count(); p-- > 0;)
				{
					if (fn.At(p).m_Opcode != Opcode_DiscretizationPoint)
						continue;
					TArray<u32>	path;
					if (path.PushBack(p) == kInvalidIndex)
						return false;
					bool	complete = false, drop = false;
					u32		d = DefiningOf(m_Evolve, fn.At(p).Operand(0));
					while (d != kInvalidIndex)
					{
						const SOp	&op = fn.At(d);
						const u32	aux = op.m_Aux;
						// m_Aux names the operand the path follows. It is read before KillPoint
						// below can change the instruction.
						const CRegID	next = aux < op.OperandCount() ? op.m_Operands[aux] : CRegID();
						// A point on another point's path is redundant: it is removed and left out
						// of the path, and the walk goes on through its input.
						if (op.m_Opcode == Opcode_DiscretizationPoint)
							KillPoint(d);
						else if (path.PushBack(d) == kInvalidIndex)
							return false;
						if (op.m_Opcode == Opcode_LoadExternal)
						{
							complete = true;
							const CCompilerIRExternalsDef	&externals = m_Evolve.IR()->Externals();
							// Only the low two bits count: a value of 6 gives 2 and drops the
							// path, a value of 3 keeps it.
							drop = op.m_ExternalIndex < externals.Count() && (externals[op.m_ExternalIndex].m_Restrictions & 3u) == 2u;
							break;
						}
						d = next.Valid() ? DefiningOf(m_Evolve, next) : kInvalidIndex;
					}
					// Without a load there is no storage to write back to, so the point just
					// passes its input on.
					if (!complete || drop)
					{
						KillPoint(p);
						continue;
					}
					if (m_Paths.PushBack(std::move(path)) == kInvalidIndex)
						return false;
				}
				return true;
			}

			bool	SDiscretizer::ResizeArrays()
			{
				const u32	n = Fn().Count();
				if (!m_InCone.Resize(n) || !m_Claim.Resize(n) || !m_Copy.Resize(n))
					return false;
				for (u32 i = 0; i < n; ++i)
				{
					m_InCone[i] = 0;
					m_Claim[i] = kNone;
					m_Copy[i] = kNone;
				}
				return true;
			}

			// Every instruction that reads, directly or not, the load's value.
			void	SDiscretizer::MarkCone(u32 load)
			{
				CFunction	&fn = Fn();
				for (u8 &m : m_InCone)
					m = 0;
				m_InCone[load] = 1;
				// One forward sweep is enough, as an instruction's inputs are defined at lower
				// positions and so are marked already.
				for (u32 q = load + 1; q < fn.Count(); ++q)
				{
					const SOp	&op = fn.At(q);
					if (op.m_Opcode == Opcode_NOP)
						continue;
					for (u32 i = 0; i < op.OperandCount() && m_InCone[q] == 0; ++i)
					{
						const u32	d = DefiningOf(m_Evolve, op.m_Operands[i]);
						m_InCone[q] = d != kInvalidIndex && m_InCone[d] != 0 ? 1 : 0;
					}
				}
			}

			// A copy of the instruction at `m` right after it, owned by point `n`;
			// every recorded position behind it moves.
			bool	SDiscretizer::InsertCopy(u32 m, u32 n, TArray<u32> &path, TArray<u32> &stack, u32 &outCopy)
			{
				const u32	at = m_Evolve.DuplicateInstruction(m);
				if (at == kInvalidIndex)
					return false;
				// The three arrays grow at the same place, so that they stay parallel to the
				// function. The copy is in the cone and already belongs to `n`.
				if (m_InCone.Insert(at, 1) == kInvalidIndex || m_Claim.Insert(at, s32(n)) == kInvalidIndex || m_Copy.Insert(at, kNone) == kInvalidIndex)
					return false;
				// Positions at or behind the insertion move up by one: with a copy put at 6, a
				// recorded 6 becomes 7 and 5 stays. This comes before the new position is recorded
				// below, which would otherwise be shifted as well.
				for (s32 &c : m_Copy)
					c += c != kNone && u32(c) >= at ? 1 : 0;
				for (TArray<u32> &other : m_Paths)
				{
					for (u32 &q : other)
						q += q >= at ? 1u : 0u;
				}
				for (u32 &q : stack)
					q += q >= at ? 1u : 0u;
				m_Copy[m] = s32(at);
				// The point's own path now runs through the copy, including its last entry when
				// the load itself was copied; Finish then changes that load alone.
				for (u32 &q : path)
				{
					if (q == m)
						q = at;
				}
				for (u32 &q : m_PointCopies)
					q += q >= at ? 1u : 0u;
				if (Fn().At(at).m_Opcode == Opcode_DiscretizationPoint && m_PointCopies.PushBack(at) == kInvalidIndex)
					return false;
				outCopy = at;
				return true;
			}

			// Claims the cone upstream of the point for number `n`, copying what
			// another point already owns; an explicit stack, as effect IRs can be
			// deep.
			bool	SDiscretizer::Claim(const TArray<u32> &groupPoints, u32 pathIndex, u32 point, s32 n)
			{
				CFunction	&fn = Fn();
				TArray<u32>	stack;
				if (stack.PushBack(point) == kInvalidIndex)
					return false;
				while (!stack.Empty())
				{
					// The instruction's operands are settled in one visit: an unclaimed definition
					// is taken over, one owned by another point is replaced by a copy, and one
					// owned by `n` already needs nothing.
					u32	q = stack.Last();
					stack.PopBack();
					const u32	firstPushed = stack.Count();
					for (u32 i = 0; i < fn.At(q).OperandCount(); ++i)
					{
						const u32	m = DefiningOf(m_Evolve, fn.At(q).m_Operands[i]);
						if (m == kInvalidIndex || m_InCone[m] == 0)
							continue;
						if (m_Claim[m] == kNone)
						{
							m_Claim[m] = n;
							bool	starts = false;
							for (u32 g : groupPoints)
								starts = starts || m_Paths[g][0] == m;
							// A point of the group whose turn has not come stays unclaimed, and
							// its inputs are not visited from here; Separate claims it in its own
							// turn.
							if (starts && fn.At(m).m_Opcode == Opcode_DiscretizationPoint)
								m_Claim[m] = kNone;
							else if (stack.PushBack(m) == kInvalidIndex)
								return false;
						}
						else if (m_Claim[m] != n)
						{
							// A second reader within the same turn uses the copy made for the
							// first, so the value is not computed twice for one point.
							u32	copy = m_Copy[m] != kNone ? u32(m_Copy[m]) : kInvalidIndex;
							if (copy == kInvalidIndex)
							{
								if (!InsertCopy(m, u32(n), m_Paths[pathIndex], stack, copy))
									return false;
								// The insertion may have moved the instruction being visited; the
								// copy is then stacked so that its own operands are separated too.
								q += q >= copy ? 1u : 0u;
								if (stack.PushBack(copy) == kInvalidIndex)
									return false;
							}
							fn.At(q).m_Operands[i] = fn.At(copy).m_Result;
						}
					}
					// Depth first, operands in order.
					for (u32 a = firstPushed, b = stack.Count(); a + 1 < b; ++a, --b)
					{
						const u32	t = stack[a];
						stack[a] = stack[b - 1];
						stack[b - 1] = t;
					}
				}
				return true;
			}

			bool	SDiscretizer::Separate(const TArray<u32> &group)
			{
				m_Evolve.FlattenRegisters();
				if (!ResizeArrays())
					return false;
				// The load is shared by the whole group, so the first path's is as good as
				// another's.
				MarkCone(m_Paths[group[0]].Last());
				for (u32 n = 0; n < group.Count(); ++n)
				{
					for (s32 &c : m_Copy)
						c = kNone;
					// Read afresh in each turn, since copies made for earlier points may have
					// moved it. The first point keeps the original instructions and later ones get
					// copies of what is already owned.
					const u32	point = m_Paths[group[n]][0];
					m_Claim[point] = s32(n);
					if (!Claim(group, group[n], point, s32(n)))
						return false;
				}
				// Only now have all copied points received their final inputs, so they can hand
				// them on to their readers.
				for (u32 q : m_PointCopies)
					KillPoint(q);
				m_PointCopies.Clear();
				return true;
			}

			// Storage, type, stores and the end of one point.
			bool	SDiscretizer::Finish(u32 pathIndex, u32 n)
			{
				CFunction		&fn = Fn();
				TArray<u32>		&path = m_Paths[pathIndex];
				const u32		loadPos = path.Last();
				const u32		pointPos = path[0];
				SOp				&load = fn.At(loadPos);
				SOp				&point = fn.At(pointPos);
				// Such a path is left as it is with a warning; the run goes on with the other
				// points.
				if (load.m_Opcode != Opcode_LoadExternal || point.m_Opcode != Opcode_DiscretizationPoint)
				{
					const SCompilerLocation	&where = point.m_Opcode == Opcode_DiscretizationPoint ? point.m_Location : load.m_Location;
					m_Scope.Messages()->WarningAt(1389, where, "pure full-rate discretization path, not yet implemented: insert a rate-once node at the leftmost end of the path");
					return true;
				}
				u32	rate = Rate(point);
				// The highest rate among the point and the instructions between it and the load
				// goes to both ends: a point of rate 1 behind instructions of rates 1 and 3 gives
				// 3.
				for (u32 i = 1; i + 1 < path.Count(); ++i)
					rate = Rate(fn.At(path[i])) > rate ? Rate(fn.At(path[i])) : rate;
				Rate(load) = rate;
				Rate(point) = rate;

				CCompilerIR	&evolveIR = *m_Evolve.IR();
				CCompilerIR	&spawnIR = *m_Spawn.IR();
				u32			storage = load.m_ExternalIndex;
				if (storage >= evolveIR.Externals().Count())
					return false;
				// The first point of a group keeps the original storage. Each later one gets a
				// duplicate in both functions, so a base named Size with n = 1 becomes Size_DCTZ1.
				if (n != 0)
				{
					const CStringId	baseName = evolveIR.Externals()[storage].m_Name;
					const CString	base(baseName.ToStringView());
					const CStringId	name(CString::Format("%s_DCTZ%u", base.Data() != nullptr ? base.Data() : "", n));
					const u32		own = DuplicateExternal(evolveIR, storage, name);
					if (own == kInvalidIndex)
						return false;
					// The two functions number their externals separately, so the storage is
					// looked up by name.
					const u32	spawnStorage = SplitShared::FindExternal(spawnIR.Externals(), baseName);
					if (spawnStorage == kInvalidIndex)
						return false;
					CFunction	&sf = *m_Spawn.Function();
					u32			store = kInvalidIndex;
					for (u32 p = 0; p < sf.Count() && store == kInvalidIndex; ++p)
						store = sf.At(p).m_Opcode == Opcode_StoreToExternal && sf.At(p).m_ExternalIndex == spawnStorage ? p : kInvalidIndex;
					if (store == kInvalidIndex)
					{
						const CString	text = CString::Format("internal error: write op for storage \"%s\" not found in Function", base.Data() != nullptr ? base.Data() : "");
						m_Scope.ReportError(44, CCompilerMessageStream::EmptyLocation(), text.Data());
						return false;
					}
					const u32	spawnOwn = DuplicateExternal(spawnIR, spawnStorage, name);
					// Spawn's first store to the base storage is duplicated and aimed at the new
					// one, so that the new storage starts with the same value.
					const u32	copy = spawnOwn != kInvalidIndex ? m_Spawn.DuplicateInstruction(store) : kInvalidIndex;
					if (copy == kInvalidIndex)
						return false;
					sf.At(copy).m_ExternalIndex = spawnOwn;
					fn.At(loadPos).m_ExternalIndex = own;
					storage = own;
				}

				// The storage takes the point's type.
				const s32	a = fn.At(loadPos).m_Result.TypeID();
				const s32	b = fn.At(pointPos).m_Result.Valid() ? m_Evolve.ResolveRegister(fn.At(pointPos).m_Result).TypeID() : s32(BaseType_Void);
				// Two quaternions agree already and skip the promotion, which is asked here
				// without keeping quaternions.
				if (!(a == BaseType_Quaternion && b == BaseType_Quaternion))
				{
					const s32	promoted = PromoteTypes(a, b, false);
					if (promoted != a)
					{
						auto	setType = [&](s32 t)
						{
							for (CCompilerIR *ir : { &evolveIR, &spawnIR })
							{
								if (storage >= ir->Externals().Count())
									continue;
								CCompilerIRExternalsDef::SExternal	&e = ir->Externals()[storage];
								e.m_Type = t;
								e.m_Size = Compiler::BaseTypeDesc(t).m_Size;
								e.m_TypeName = CStringId(Compiler::BaseTypeName(t));
							}
						};
						// Lanes that do not promote cannot share one storage.
						bool	fits = promoted != BaseType_Void;
						if (fits)
						{
							setType(promoted);
							fits = RepairStorageTypes(m_Evolve, true);
						}
						// When the types cannot be reconciled, the load's type is set again and
						// the point is still finished, with a warning.
						if (!fits)
						{
							setType(a);
							m_Scope.Messages()->WarningAt(1390, fn.At(pointPos).m_Location, "inconsistent data-type on discretization path: result may be incorrect");
						}
						m_TypeChanged = true;
					}
				}

				// The point goes; the path's values are stored where its rate drops.
				const SCompilerLocation	location(fn.At(pointPos).m_Location);
				KillPoint(pointPos);
				CRegID	byRate[5];
				u32		level = rate;
				// Walks from the load towards the point and records the input of each instruction
				// where the rate falls. With rates 3, 3, 1 after the load, the input of the third
				// is kept for rate 3, and the point's own input then serves rate 1.
				for (u32 i = path.Count() - 1; i-- > 0;)
				{
					const SOp	&op = fn.At(path[i]);
					if (Rate(op) < level && level < 5)
					{
						byRate[level] = m_Evolve.ResolveRegister(op.Operand(0));
						level = Rate(op);
					}
				}
				if (level < 5)
					byRate[level] = m_Evolve.ResolveRegister(fn.At(pointPos).Operand(0));
				// Stores are written from the highest rate down; a value recorded at rate 0 gets
				// none.
				for (u32 r = 4; r >= 1; --r)
				{
					if (!byRate[r].Valid())
						continue;
					SCompilerLocation	at(location);
					at.m_Trailing[LocationWord_Frequency] = r;
					// Appending at the end moves no recorded position, so the paths stay valid and
					// the arrays only grow by one.
					const u32	end = fn.Count();
					if (!m_Evolve.InsertStoreExternal(end, at, storage, byRate[r]))
						return false;
					fn.At(end).m_Aux = 0;
					if (m_InCone.PushBack(0) == kInvalidIndex || m_Claim.PushBack(kNone) == kInvalidIndex || m_Copy.PushBack(kNone) == kInvalidIndex)
						return false;
				}
				return true;
			}
		}

		bool	DiscretizeIR(CFrontendBuildScope &scope, const PCompilerIR &spawn, const PCompilerIR &evolve)
		{
			if (spawn == nullptr || evolve == nullptr || spawn->Function() == nullptr || evolve->Function() == nullptr)
			{
				scope.ReportError(10, CCompilerMessageStream::EmptyLocation(), "internal error: could not find root function");
				return false;
			}
			CCompilerIRFunctionEditor	evolveEditor(scope.Messages()), spawnEditor(scope.Messages());
			// Both editors are begun before either result is tested, so each one that was bound
			// gets its closing steps below.
			const bool	evolveBound = evolveEditor.Begin(evolve.Get(), evolve->Function());
			const bool	spawnBound = spawnEditor.Begin(spawn.Get(), spawn->Function());
			bool		ok = evolveBound && spawnBound && SplitShared::ReserveCommittedRegisters(evolveEditor) &&
							 SplitShared::ReserveCommittedRegisters(spawnEditor);
			if (ok)
			{
				SDiscretizer	run(scope, evolveEditor, spawnEditor);
				ok = run.CollectPaths() && run.ResizeArrays();
				while (ok && !run.m_Paths.Empty())
				{
					// Path 0 is in its own group, so every round removes at least one path and the
					// loop ends.
					const u32	load = run.m_Paths[0].Last();
					TArray<u32>	group;
					for (u32 i = 0; ok && i < run.m_Paths.Count(); ++i)
					{
						if (run.m_Paths[i].Last() == load)
							ok = group.PushBack(i) != kInvalidIndex;
					}
					if (ok && group.Count() > 1)
						ok = run.Separate(group);
					// Goes by path index and not by load, because Separate may have given the
					// members different loads.
					for (u32 n = 0; ok && n < group.Count(); ++n)
						ok = run.Finish(group[n], n);
					// The group's paths go, each replaced by the last one.
					for (u32 n = group.Count(); ok && n-- > 0;)
					{
						// Going from the highest index down keeps the remaining group indices
						// valid. With group 0 and 2 of four paths, path 3 moves to 2, then to 0,
						// leaving 3 and 1. The test avoids moving the last path onto itself.
						if (group[n] + 1 != run.m_Paths.Count())
							run.m_Paths[group[n]] = std::move(run.m_Paths.Last());
						run.m_Paths.PopBack();
					}
				}
				// Left until all groups are done, since several points may change types.
				if (ok && run.m_TypeChanged)
					ok = RepairStorageTypes(spawnEditor, false) && RepairStorageTypes(evolveEditor, false);
			}
			// The closing steps also run after a failure, when the edits made so far remain in
			// both functions; register counts are committed last, after the passes.
			if (spawnBound)
			{
				spawnEditor.MTP(true);
				spawnEditor._CanonicalizeIFN(false);
			}
			if (evolveBound)
			{
				evolveEditor.MTP(true);
				evolveEditor._CanonicalizeIFN(false);
			}
			if (evolveBound)
				evolveEditor.CommitRegisterCounts();
			if (spawnBound)
				spawnEditor.CommitRegisterCounts();
			return ok;
		}
	}
}
