// Sub-graph pin binding: binding pins to exports, rebuilding a holder's pins
// from its graph's exports, the subscription helpers, and the pin rules.
#include "ps_nodegraph_binding.h"

#include "kr_number_parse.h"
#include "kr_containers_hash.h"

#include <float.h>
#include <string.h>

namespace Flarewisp
{
	// Keeps the pins of a node in step with the exports of a graph. A rebuild matches existing
	// pins to exports by name or binding, creates pins for the rest, keeps wired leftovers unbound
	// and collects the others for deletion; publishing then writes back the lists that changed. A
	// pin's rule state comes from its export's rules, tested against the values of input pins on
	// the same owner, and is evaluated again on a first binding, an override or a visibility
	// change. Holder and graph updates requested while a batch is open wait in a per-thread queue,
	// which the outermost batch drains when it ends.
	typedef CParticleNodeTemplateExport	CExport;

	namespace
	{
		using namespace Nodegraph;

		typedef HBO::TFieldArray<HBO::PLinkValue>	CLinkArray;

		// Lets the code shared by input and output pins read either typed link array as plain
		// object links. It rests on both array types having the same layout as CLinkArray.
		template<typename _Links>
		const CLinkArray	&AsLinks(const _Links &array) { return *reinterpret_cast<const CLinkArray*>(&array); }

		// The values EvaluatePinRules stores in m_RuleState. The numbering skips 1, so a state is
		// not a dense index.
		enum ERuleState : u32
		{
			RuleState_Pin = 0,
			RuleState_Property = 2,
			RuleState_Disabled = 3,
			RuleState_Hidden = 4,
		};
	}

	//----------------------------------------------------------------------------
	// Binding

	CExport	*CParticleNodePinAbstract::BoundExport() const
	{
		return HBO::Cast<CExport>(m_BoundExport.Get());
	}

	void	CParticleNodePinAbstract::SetBoundExport(CExport *exportNode)
	{
		// The assignment below may release this object, so afterwards the pointer is only tested
		// for null and not dereferenced.
		CBaseObject	*previous = m_BoundExport.Get();
		if (previous == exportNode)
			return;
		m_BoundExport = exportNode;		// takes the new reference, releases the old
		// Only a first export evaluates: rebuilds evaluate the pins they keep.
		if (previous == nullptr)
			EvaluatePinRules();
	}

	// With the override on, a pin that would show becomes hidden, while one its rules disable
	// stays disabled.
	void	CParticleNodePinAbstract::SetRuleOverride(bool value)
	{
		if (value == m_RuleOverride)
			return;
		m_RuleOverride = value;
		EvaluatePinRules();
	}

	// EvaluatePinRules notifies only when the rule state changes. The visibility flag is not part
	// of that state, so referencers are told here in either case.
	bool	CParticleNodePinAbstract::_OnVisibleModified()
	{
		EvaluatePinRules();
		NotifyReferencers();
		return true;
	}

	//----------------------------------------------------------------------------
	// Pin rules

	namespace Nodegraph
	{
		// Reads the text as a number first, then as true or false in any letter case, and writes
		// the same value to all four lanes. "7" gives Int lanes of 7, "0.5" gives Float lanes
		// holding the bits of 0.5f, "True " gives Bool lanes of 1, and a word such as "yes" gives
		// Auto with zeros.
		void	ParsePinRuleValue(const CString &text, SPinRule &rule)
		{
			// Empty text leaves the rule as the caller set it up, and so does text of nothing but
			// blanks further down.
			const char	*p = text.Data();
			if (p == nullptr || *p == 0)
				return;
			SParsedNumber	number;
			if (Strings::ParseDouble(p, &number, true) != 0)
			{
				u32	lane;
				if (number.IsInteger())
				{
					rule.m_ValueType = DataType_Int;
					// The low 32 bits are kept: -1 is stored as 0xFFFFFFFF, and TestPinRule casts
					// it back to -1.
					lane = u32(u64(number.m_Integer));
				}
				else
				{
					// Beyond the float range the value becomes an infinity (a plain
					// conversion would be undefined).
					const double	d = number.m_Double;
					const float		f = d > FLT_MAX ? __builtin_inff() : d < -FLT_MAX ? -__builtin_inff() : float(d);
					rule.m_ValueType = DataType_Float;
					// The lane carries the float's bits, not a converted integer. TestPinRule
					// copies them back the same way.
					memcpy(&lane, &f, 4);
				}
				for (u32 &v : rule.m_Value)
					v = lane;
				return;
			}
			auto	isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
			// Only the text is lowered, so the word must be given in lower case. A text shorter
			// than the word stops at its terminator, which differs from the word's next letter, so
			// nothing is read past the end.
			auto	startsWith = [](const char *s, const char *word)
			{
				for (; *word != 0; ++s, ++word)
				{
					const char	c = (*s >= 'A' && *s <= 'Z') ? char(*s - 'A' + 'a') : *s;
					if (c != *word)
						return false;
				}
				return true;
			};
			while (isSpace(*p))
				++p;
			if (*p == 0)
				return;
			u32		value = 0;
			bool	word = false;
			if (startsWith(p, "true"))
			{
				value = 1;
				p += 4;
				word = true;
			}
			else if (startsWith(p, "false"))
			{
				p += 5;
				word = true;
			}
			// Blanks may follow the word, but any other character rejects the text: "true " passes
			// and "truest" does not.
			while (word && isSpace(*p))
				++p;
			if (!word || *p != 0)
			{
				// Auto with zero lanes is what TestPinRule treats as integer 0, so an unreadable
				// value still takes part in the comparison.
				rule.m_ValueType = DataType_Auto;
				memset(rule.m_Value, 0, sizeof(rule.m_Value));
				return;
			}
			rule.m_ValueType = DataType_Bool;
			for (u32 &v : rule.m_Value)
				v = value;
		}

		namespace
		{
			// Truncation toward zero, saturated (NaN gives 0).
			s32		TruncateToInt(float f)
			{
				// Only NaN differs from itself. It has to be caught first, as converting it to an
				// integer is undefined.
				if (!(f == f))
					return 0;
				// The largest s32 has no exact float, so the bound is 2 to the power 31, the first
				// float that no longer fits. Values inside the bounds drop their fraction: 2.9
				// gives 2 and -2.9 gives -2.
				if (f >= 2147483648.0f)
					return 0x7FFFFFFF;
				if (f <= -2147483648.0f)
					return s32(0x80000000u);
				return s32(f);
			}

			// Every lane must pass, except for NotEqual, where one differing lane is enough; this
			// makes NotEqual the opposite of Equal. With v = {1, 2, 2, 2} and w all 1, Equal fails
			// and NotEqual passes. The ordered tests have no such opposite: {0, 2, 2, 2} against 1
			// is neither Lower nor GreaterEqual.
			template<typename T>
			bool	Compare(s32 op, const T (&v)[4], const T (&w)[4])
			{
				bool	all = true;
				bool	any = false;
				for (u32 i = 0; i < 4; ++i)
				{
					bool	lane = false;
					switch (op)
					{
					case CExport::RuleOp_Equal:			lane = v[i] == w[i]; break;
					case CExport::RuleOp_NotEqual:		lane = v[i] != w[i]; break;
					case CExport::RuleOp_Lower:			lane = v[i] < w[i]; break;
					case CExport::RuleOp_LowerEqual:	lane = v[i] <= w[i]; break;
					case CExport::RuleOp_Greater:		lane = v[i] > w[i]; break;
					case CExport::RuleOp_GreaterEqual:	lane = v[i] >= w[i]; break;
					default:							break;
					}
					all &= lane;
					any |= lane;
				}
				return op == CExport::RuleOp_NotEqual ? any : all;
			}
		}

		// False means either that the comparison failed or that it could not be made, and callers
		// cannot tell the two apart. The type comes from the dependent's export and the value from
		// the dependent pin itself.
		bool	TestPinRule(const SPinRule &rule, const CExport *dependentExport, const CParticleNodePinIn *dependentPin)
		{
			if (dependentExport == nullptr || dependentPin == nullptr)
				return false;
			// Auto has no value layout to read, and the types from DataCurve on are not plain
			// numbers.
			const EDataType	type = dependentExport->ExportedType();
			if (type == DataType_Auto || type >= DataType_DataCurve)
				return false;
			// The test reads the value stored in the pin, which does not decide anything once a
			// wire is attached.
			if (dependentPin->ConnectedCount() != 0)
				return false;
			if (rule.m_Operation < CExport::RuleOp_Equal || rule.m_Operation > CExport::RuleOp_GreaterEqual)
				return false;

			// The pin's value, widened by repeating its last component.
			const bool	isFloat = type >= DataType_Float;
			u32			count;
			s32			vi[4] = {};
			float		vf[4] = {};
			if (type <= DataType_Bool4)
			{
				// The types of a family are consecutive by width, so the distance from the first
				// gives the component count: DataType_Bool4 gives 4. The branches also need the
				// order bool, int, float, orientation.
				count = u32(type - DataType_Bool) + 1;
				for (u32 i = 0; i < 4; ++i)
					vi[i] = dependentPin->m_ValueB[i] ? 1 : 0;
			}
			else if (type <= DataType_Int4)
			{
				count = u32(type - DataType_Int) + 1;
				memcpy(vi, &dependentPin->m_ValueI, sizeof(vi));
			}
			else
			{
				count = type == DataType_Orientation ? 4u : u32(type - DataType_Float) + 1;
				memcpy(vf, &dependentPin->m_ValueF, sizeof(vf));
			}
			// Repeating a component keeps the unused lanes from changing the outcome: a
			// two-component {1, 5} is tested as {1, 5, 5, 5}. Leaving zeros there would make Equal
			// fail for most values. The array of the other kind is all zero and stays so.
			for (u32 i = count; i < 4; ++i)
			{
				vi[i] = vi[count - 1];
				vf[i] = vf[count - 1];
			}

			// The rule's value: one lane (all zero when nothing was read),
			// converted to the pin's kind.
			const bool	ruleFloat = rule.m_ValueType == DataType_Float;
			const bool	read = ruleFloat || rule.m_ValueType == DataType_Int || rule.m_ValueType == DataType_Bool;
			// ParsePinRuleValue writes the four lanes alike, so the first one stands for them all.
			const u32	lane = read ? rule.m_Value[0] : 0u;		// anything else is integer 0
			float		lf;
			memcpy(&lf, &lane, 4);
			if (isFloat)
			{
				const float	w = ruleFloat ? lf : float(s32(lane));
				const float	wf[4] = { w, w, w, w };
				return Compare(rule.m_Operation, vf, wf);
			}
			// A float rule value loses its fraction against an integer or bool pin: "2.7" becomes
			// 2, so a pin holding 2 passes Equal.
			const s32	w = ruleFloat ? TruncateToInt(lf) : s32(lane);
			const s32	wi[4] = { w, w, w, w };
			return Compare(rule.m_Operation, vi, wi);
		}
	}

	// Without an export the pin is a plain one, hidden if overridden. With one, up to three rules
	// choose between the export's rule result and its base visibility, and the override is applied
	// last. Referencers hear of it only when the stored state changes.
	void	CParticleNodePinAbstract::EvaluatePinRules()
	{
		const bool		forced = m_RuleOverride;
		const CExport	*x = BoundExport();
		const CParticleNode	*owner = Owner();
		u32		state;
		if (x == nullptr)
			state = forced ? RuleState_Hidden : RuleState_Pin;
		else
		{
			const bool	property = x->IsPropertyExport();
			s32			result = CExport::RuleResult_Visible;
			if (owner != nullptr && x->m_PinRules > 0)
			{
				// The arrays below have three slots, so a larger stored count is cut to three.
				const u32	n = x->m_PinRules > 3 ? 3u : u32(x->m_PinRules);
				const CString	*names[3] = { &x->m_DependentProperty, &x->m_DependentProperty2, &x->m_DependentProperty3 };
				const s32		ops[3] = { x->m_RuleFunction, x->m_RuleFunction2, x->m_RuleFunction3 };
				const CString	*values[3] = { &x->m_RuleValue, &x->m_RuleValue2, &x->m_RuleValue3 };
				Nodegraph::SPinRule			rules[3];
				const CParticleNodePinIn	*dependents[3] = {};
				bool	anyFound = false;
				bool	fromParent = false;
				for (u32 k = 0; k < n; ++k)
				{
					rules[k].m_DependentName = *names[k];
					rules[k].m_Operation = ops[k];
					Nodegraph::ParsePinRuleValue(*values[k], rules[k]);
					// The first input pin that matches wins, by its own name or by the name of its
					// export. Pins without an export are passed over, because TestPinRule needs
					// the export's type.
					for (u32 i = 0; i < owner->InputPinCount() && dependents[k] == nullptr; ++i)
					{
						const CParticleNodePinIn	*pin = owner->InputPin(i);
						const CExport	*bound = pin != nullptr ? pin->BoundExport() : nullptr;
						if (bound != nullptr && (pin->m_SelfName == rules[k].m_DependentName || bound->m_ExportedName == rules[k].m_DependentName))
							dependents[k] = pin;
					}
					if (dependents[k] != nullptr)
					{
						anyFound = true;
						fromParent |= dependents[k]->m_ExportInParent;
					}
				}
				// When no dependent is found, or one of them has m_ExportInParent set, no rule is
				// tested and the pin stays visible; the base visibility is not consulted.
				if (anyFound && !fromParent)
				{
					bool	t[3] = {};
					// A rule whose dependent is missing counts as failed, while the others are
					// still tested.
					for (u32 k = 0; k < n; ++k)
						t[k] = dependents[k] != nullptr && Nodegraph::TestPinRule(rules[k], dependents[k]->BoundExport(), dependents[k]);
					// The results combine from left to right, with no precedence of AND over OR.
					// For true OR true AND false this gives (true OR true) AND false, which is
					// false.
					bool	v = t[0];
					if (n >= 2)
						v = x->m_RuleCombine12 != CExport::RuleCombine_AND ? (v || t[1]) : (v && t[1]);
					if (n == 3)
						v = x->m_RuleCombine23 != CExport::RuleCombine_AND ? (v || t[2]) : (v && t[2]);
					result = v ? x->m_RuleResult : x->m_BaseVisibility;
				}
			}
			// A property export under the override ends up hidden too, since only a Disabled
			// result is kept.
			if (forced)
				state = result == CExport::RuleResult_Disabled ? RuleState_Disabled : RuleState_Hidden;
			else if (result == CExport::RuleResult_Disabled)
				state = RuleState_Disabled;
			else if (result == CExport::RuleResult_Hidden)
				state = RuleState_Hidden;
			else
				state = property ? RuleState_Property : RuleState_Pin;
		}
		const u32	previous = m_RuleState;
		// Stored before the notification, so that a referencer reading the pin in response finds
		// the new state.
		m_RuleState = state;
		if (state != previous)
			NotifyReferencers();
	}

	//----------------------------------------------------------------------------
	// Rebuild

	namespace
	{
		template<typename _Pin>
		bool	Contains(const TArray<TRefPtr<_Pin>> &list, const CParticleNodePinAbstract *pin)
		{
			for (const TRefPtr<_Pin> &p : list)
			{
				if (p.Get() == pin)
					return true;
			}
			return false;
		}

		// The pin type of a new pin: the exported type, or for "auto" the lowest
		// type of the first family (float, int, bool) the mask holds.
		EDataType	NewPinType(const CExport *x)
		{
			const EDataType	type = x->ExportedType();
			if (type != DataType_Auto)
				return type;
			const u32	mask = x->EffectiveTypeMask();
			// Bit n of the mask stands for type n, and 0xF covers the four widths of a family. A
			// mask with Int and Float3 keeps only the float bits and so yields Float3.
			const u32	floats = mask & (0xFu << DataType_Float);
			const u32	ints = mask & (0xFu << DataType_Int);
			const u32	bools = mask & (0xFu << DataType_Bool);
			const u32	kept = floats != 0 ? floats : ints != 0 ? ints : bools != 0 ? bools : mask;
			// Counting trailing zeros is undefined for 0, so an empty mask has to leave here.
			if (kept == 0)
				return DataType_Auto;
			const u32	lowest = u32(__builtin_ctz(kept));
			return lowest >= 1 && lowest <= 26 ? EDataType(lowest) : DataType_Auto;
		}

		// Pins are matched by name, so an export without one cannot have a pin. A pin whose export
		// is skipped is handled as a leftover: kept unbound if wired, dropped otherwise.
		bool	Skipped(const CExport *x)
		{
			return x == nullptr || x->m_ExportedName.Empty() || !x->Active() ||
				   (!x->IsOutput() && x->m_InputType == CExport::InputType_Attribute);
		}

		// An Auto export leaves the pin's current type alone and is recorded only as the base
		// type. Each field is compared first, because setting it announces a change.
		void	SetTypeFields(CParticleNodePinAbstract *pin, const CExport *x)
		{
			const s32	type = x->ExportedType();
			if (type != DataType_Auto && type != pin->Type())
				pin->SetField(CParticleNodePinAbstract::TypeFieldIndex(), &type);
			if (type != pin->BaseType())
				pin->SetField(CParticleNodePinAbstract::BaseTypeFieldIndex(), &type);
		}

		// Called only for pins just created, so a value already set on a kept pin survives a
		// rebuild. The scalar family of the type picks which default is copied.
		void	CopyDefault(CParticleNodePinIn *pin, const CExport *x, EDataType type)
		{
			const SDataTypeInfo	&info = DataTypeInfo(type);
			switch (info.m_ScalarType)
			{
			case DataType_Bool:		pin->SetField(CParticleNodePinIn::FindFieldIndex("ValueB"), &x->m_DefaultB); break;
			case DataType_Float:	pin->SetField(CParticleNodePinIn::FindFieldIndex("ValueF"), &x->m_DefaultF); break;
			case DataType_Int:		pin->SetField(CParticleNodePinIn::FindFieldIndex("ValueI"), &x->m_DefaultI); break;
			default:
				if ((info.m_Flags & DataTypeFlag_SamplerData) != 0)
					pin->SetField(CParticleNodePinIn::FindFieldIndex("ValueD"), &x->m_DefaultValueData);
				break;
			}
		}

		// The shared steps of both sides; `_Pin` is the side's pin class.
		template<typename _Pin, bool _Input>
		void	Rebuild(TArray<TRefPtr<_Pin>> &newList, const HBO::TFieldArray<HBO::TClassLink<_Pin>> &current, CDroppedPinList &dropped,
						TMemoryView<CExport* const> exports, CParticleNode *node, bool eventsOnly)
		{
			const CLinkArray	&links = AsLinks(current);
			// The field changes below are announced, and may rebuild the graph's
			// export lists under the view: walk a counted copy.
			// (Out of memory, the view itself is walked.)
			TArray<PParticleNodeTemplateExport>	held;
			// Reserving everything up front means the copy is either complete or not used at all.
			const bool	copied = held.Reserve(exports.Count());
			if (copied)
			{
				for (CExport *x : exports)
					held.PushBack(PParticleNodeTemplateExport(x));
			}
			const u32	exportCount = copied ? held.Count() : exports.Count();
			for (u32 e = 0; e < exportCount; ++e)
			{
				CExport	*x = copied ? held[e].Get() : exports[e];
				// With eventsOnly, pins of other exports find no match here and go through the
				// leftover loop below.
				if (Skipped(x) || (eventsOnly && x->ExportedType() != DataType_Event))
					continue;
				_Pin	*found = nullptr;
				for (u32 i = 0; i < links.Count() && found == nullptr; ++i)
				{
					_Pin	*pin = HBO::Cast<_Pin>(links[i].Get());
					// Matching by binding as well lets a pin follow an export that was renamed;
					// its name is then brought up to date below.
					if (pin != nullptr && (pin->m_SelfName == x->m_ExportedName || pin->BoundExport() == x))
						found = pin;
				}
				if (found != nullptr)
				{
					// The field changes below are announced and could make the holder let go of
					// the pin, so a reference is held across them.
					const TRefPtr<_Pin>	pin(found);
					pin->SetBoundExport(x);
					if (pin->m_SelfName != x->m_ExportedName)
						pin->SetField(CParticleNodePinAbstract::SelfNameFieldIndex(), &x->m_ExportedName);
					SetTypeFields(pin.Get(), x);
					pin->EvaluatePinRules();
					newList.PushBack(pin);		// missing when out of memory
					continue;
				}
				// A pin for a property export starts out not visible, whatever the export's
				// default says.
				const bool		visible = x->m_VisibleByDefault && !x->IsPropertyExport();
				TRefPtr<_Pin>	pin = _Pin::Create(x->m_ExportedName, x->ExportedType(), node, visible);
				if (pin == nullptr)
					continue;
				// The pin is created with the exported type, which may be Auto. The Type field
				// then receives the concrete type chosen from the mask.
				const EDataType	type = NewPinType(x);
				const s32		typeValue = type;
				pin->SetField(CParticleNodePinAbstract::TypeFieldIndex(), &typeValue);
				pin->SetBoundExport(x);
				if constexpr (_Input)
					CopyDefault(pin.Get(), x, type);
				newList.PushBack(pin);
			}
			// Runs after all exports have been placed, so the pins of exports come first, in
			// export order, and wired leftovers follow.
			for (u32 i = 0; i < links.Count(); ++i)
			{
				_Pin	*pin = HBO::Cast<_Pin>(links[i].Get());
				if (pin == nullptr || Contains(newList, pin))
					continue;
				// Wired: kept at the end, unbound, so that no wire is lost. A second
				// pin of a name already listed is treated the same way rather than
				// left in the file without an owner.
				if (pin->ConnectedCount() != 0)
				{
					pin->SetBoundExport(nullptr);
					newList.PushBack(TRefPtr<_Pin>(pin));
				}
				else if (dropped.IndexOf(PParticleNodePinAbstract(pin)) == kInvalidIndex)
					dropped.PushBack(PParticleNodePinAbstract(pin));
			}
		}

		// Order counts: the same pins in another order are a different list and get published.
		template<typename _Pin, typename _Links>
		bool	SameList(const TArray<TRefPtr<_Pin>> &list, const _Links &current)
		{
			if (list.Count() != current.Count())
				return false;
			for (u32 i = 0; i < list.Count(); ++i)
			{
				if (list[i].Get() != current[i].TRefPtr<CBaseObject>::Get())
					return false;
			}
			return true;
		}

		template<typename _Pin>
		void	Publish(CParticleNode *node, u32 fieldIndex, const TArray<TRefPtr<_Pin>> &list)
		{
			CLinkArray	links;
			// Out of memory the field keeps its old list instead of receiving a shortened one.
			if (!links.Reserve(list.Count()))
				return;
			for (const TRefPtr<_Pin> &pin : list)
				links.PushBack(HBO::PLinkValue(pin.Get()));
			node->SetField(fieldIndex, &links);
		}
	}

	namespace Nodegraph
	{
		// Adds to newList without clearing it: pins the caller already put there stay in front and
		// are not taken for leftovers.
		void	RebuildInputPins(CInputPinList &newList, const CInputPinLinks &current, CDroppedPinList &dropped,
								 TMemoryView<CExport* const> exports, CParticleNode *node)
		{
			Rebuild<CParticleNodePinIn, true>(newList, current, dropped, exports, node, false);
		}

		void	RebuildOutputPins(COutputPinList &newList, const COutputPinLinks &current, CDroppedPinList &dropped,
								  TMemoryView<CExport* const> exports, CParticleNode *node, bool eventsOnly)
		{
			// The dropped list is not cleared, so that one list can collect the pins of both
			// sides.
			newList.Clear();
			Rebuild<CParticleNodePinOut, false>(newList, current, dropped, exports, node, eventsOnly);
		}

		void	RebuildPins(CParticleNode *node, const CParticleNodeGraph *graph, bool eventsOnly)
		{
			if (node == nullptr || graph == nullptr)
				return;
			// Rebuilding and publishing announce changes that could release the node, so it is
			// held until the end.
			const PParticleNode	hold(node);
			CInputPinList		inputs;
			COutputPinList		outputs;
			CDroppedPinList		dropped;
			RebuildInputPins(inputs, node->m_InputPins, dropped, graph->ExportedInputs(), node);
			RebuildOutputPins(outputs, node->m_OutputPins, dropped, graph->ExportedOutputs(), node, eventsOnly);
			PublishPins(node, inputs, outputs, dropped);
		}

		void	PublishPins(CParticleNode *node, const CInputPinList &inputs, const COutputPinList &outputs, const CDroppedPinList &dropped)
		{
			// Unchanged lists are not written, which avoids announcing a change that did not
			// happen. The lists go out before the dropped pins are deleted, so the node stops
			// linking to a pin before it goes away.
			if (!SameList(inputs, node->m_InputPins))
				Publish(node, CParticleNode::InputPinsFieldIndex(), inputs);
			if (!SameList(outputs, node->m_OutputPins))
				Publish(node, CParticleNode::OutputPinsFieldIndex(), outputs);
			for (const PParticleNodePinAbstract &pin : dropped)
				CParticleNode::_DeletePinObject(pin.Get());
		}

		// Binds the pins that exist and neither creates, renames nor drops any. A pin with no
		// suitable export keeps its present binding.
		void	BindInputPinsToExports(CParticleNode *node, const CParticleNodeGraph *graph)
		{
			if (node == nullptr || graph == nullptr || graph->ExportedInputs().Empty())
				return;
			auto	takes = [](const CExport *x, const CParticleNodePinIn *pin)
			{
				if (x->m_ExportedName != pin->m_SelfName || x->m_Type != CExport::ExportType_Input)
					return false;
				if (x->m_InputType != CExport::InputType_Property && x->m_InputType != CExport::InputType_Link)
					return false;
				// An export whose single input pin is itself wired is not taken.
				const CParticleNodePinIn	*wire = x->InputPinCount() == 1 ? x->InputPin(0) : nullptr;
				if (wire != nullptr && wire->ConnectedCount() != 0)
					return false;
				const s32	type = x->m_ExportedType;
				if (type == DataType_Auto && x->m_ExportedTypeMask == 0)
					return false;
				return type != DataType_SpatialLayer && type != DataType_SpatialPayload && type != DataType_Event;
			};
			// Counting down with the test before the decrement also handles a count of 0, where an
			// unsigned index would otherwise wrap.
			for (u32 i = node->InputPinCount(); i-- > 0; )
			{
				CParticleNodePinIn	*pin = node->InputPin(i);
				if (pin == nullptr)
					continue;
				// The binding may announce changes that rebuild the export list:
				// the list is read again for every pin.
				for (CExport *x : graph->ExportedInputs())
				{
					if (takes(x, pin))
					{
						pin->SetBoundExport(x);
						// Leaving at once matters: the binding may have rebuilt the list this loop
						// is walking.
						break;
					}
				}
			}
		}

		namespace
		{
			typedef void	(*FHolderUpdate)(CParticleNode *holder);
			typedef void	(*FGraphUpdate)(CParticleNodeGraph *graph);

			// One of the two functions is set.
			struct SUpdate
			{
				CBaseObject		*m_Object;
				FHolderUpdate	m_Holder;
				FGraphUpdate	m_Graph;
				// The function is part of the identity, so one object can wait with two different
				// updates.
				bool	operator==(const SUpdate &o) const { return m_Object == o.m_Object && m_Holder == o.m_Holder && m_Graph == o.m_Graph; }
			};
			// Entry i of m_Objects belongs to entry i of m_Updates, and its reference keeps the
			// object alive while the update waits.
			struct SUpdates
			{
				bool					m_Running = false;
				TArray<PBaseObject>		m_Objects;		// the queue, with m_Updates
				TArray<SUpdate>			m_Updates;
				THashMap<SUpdate, bool>	m_Pending;		// queued and not run yet
			};
			// Each thread has its own queue and running flag, so a batch does not defer updates
			// made on another thread.
			thread_local SUpdates	t_Updates;

			// Queued once: an update reads the state it finds when it runs, so
			// requests made before it runs ask for nothing more. Without this a
			// change deep in a chain doubles its updates at every level, and each
			// holder of a graph of many holders rebuilds that graph's lists.
			bool	Queue(SUpdates &state, const SUpdate &update)
			{
				// True means the request is taken care of, whether newly added or already waiting.
				// On false nothing is left behind: each failed step undoes the earlier ones, as a
				// stale pending entry would swallow later requests.
				if (state.m_Pending.Contains(update))
					return true;
				if (state.m_Pending.Insert(update, true) == nullptr)
					return false;
				if (state.m_Objects.PushBack(PBaseObject(update.m_Object)) == kInvalidIndex)
				{
					state.m_Pending.Remove(update);
					return false;
				}
				if (state.m_Updates.PushBack(update) == kInvalidIndex)
				{
					state.m_Objects.PopBack();
					state.m_Pending.Remove(update);
					return false;
				}
				return true;
			}

			void	Run(const SUpdate &update)
			{
				// The casts are valid because the function that is set tells which class the
				// object had when it was queued.
				if (update.m_Holder != nullptr)
					update.m_Holder(static_cast<CParticleNode*>(update.m_Object));
				else
					update.m_Graph(static_cast<CParticleNodeGraph*>(update.m_Object));
			}
		}

		// The flag is read in the initializer, before the body sets it. Only the batch that found
		// it clear drains the queue; nested ones do nothing when they end.
		CHolderUpdateBatch::CHolderUpdateBatch()
		:	m_Outermost(!t_Updates.m_Running)
		{
			t_Updates.m_Running = true;
		}

		CHolderUpdateBatch::~CHolderUpdateBatch()
		{
			if (!m_Outermost)
				return;
			SUpdates	&state = t_Updates;
			// Updates queue more: the count is read again.
			for (u32 i = 0; i < state.m_Updates.Count(); ++i)
			{
				// Both entries are copied, since an update that queues more can make the arrays
				// move.
				const PBaseObject	object = state.m_Objects[i];
				const SUpdate		next = state.m_Updates[i];
				// Removed before it runs, so that a change made during the update can queue it
				// again.
				state.m_Pending.Remove(next);
				// The reference keeps the object in memory, but one that no longer belongs to a
				// file is skipped.
				if (object->File() != nullptr)
					Run(next);
			}
			state.m_Objects.Clean();
			state.m_Updates.Clean();
			state.m_Pending.Clean();
			state.m_Running = false;
		}

		// Inside a batch the update waits; otherwise it runs at once in a batch of its own.
		void	RunHolderUpdate(CParticleNode *holder, void (*update)(CParticleNode *holder))
		{
			SUpdates		&state = t_Updates;
			if (state.m_Running)
			{
				// Out of memory the update runs nested, as it comes.
				if (!Queue(state, SUpdate{ holder, update, nullptr }))
					update(holder);
				return;
			}
			// Declared before the batch and so destroyed after it: the holder stays alive while
			// the batch drains what the update queued.
			const PParticleNode			hold(holder);
			const CHolderUpdateBatch	batch;
			update(holder);
		}

		// True means the update is queued and the caller should not run it. False means that no
		// batch is open or memory ran out, and the update is still to be done.
		bool	_DeferGraphUpdate(CParticleNodeGraph *graph, void (*update)(CParticleNodeGraph *graph))
		{
			SUpdates	&state = t_Updates;
			return state.m_Running && Queue(state, SUpdate{ graph, nullptr, update });
		}

		// Either graph may be null, which covers the first subscription and the last removal. For
		// the same graph nothing is done, so the callback is not added twice.
		void	MoveSubscription(CParticleNodeGraph *previous, CParticleNodeGraph *next, const CParticleNodeGraph::CListeners::SCallback &callback)
		{
			if (previous == next)
				return;
			if (previous != nullptr)
				previous->Listeners().Remove(callback);
			if (next != nullptr)
				next->Listeners().Add(callback);
		}
	}
}
