// See fuzz_nodegraph_library3.h.
#include "fuzz_nodegraph_library3.h"
#include "ps_test_support.h"

#include "hbo_class_definition.h"

namespace QwParticlesFuzz
{
	using namespace Flarewisp;
	using QwParticlesTest::Connect;

	namespace
	{
		// The value is handed over by address, so V has to be the type the field stores: hence the
		// s32 casts on enumerations and the u32 on counts below.
		template<typename V>
		void	Set(CBaseObject *o, const char *field, const V &value) { o->SetField(o->FindFieldIndex(field), &value); }

		// Sets a field to the value it holds, so that its change callback runs
		// on what the file gave (pin rebuilds and renames included).
		template<typename V>
		void	Touch(CBaseObject *o, const char *field, const V &value) { const V copy = value; Set(o, field, copy); }
	}

	// Works in three steps whose order matters: create the nodes, set their fields, then connect
	// them, since the fields can decide which pins there are to connect.
	void	LibraryIIINodes(CParticleNodeGraph *g)
	{
		PParticleNodeEventPayloadClear			clear = CParticleNodeEventPayloadClear::CreateInGraph(g);
		PParticleNodeEventPayloadCopy			copy = CParticleNodeEventPayloadCopy::CreateInGraph(g);
		PParticleNodeEventPayloadAppend			append = CParticleNodeEventPayloadAppend::CreateInGraph(g);
		PParticleNodeEventPayloadAppendInterp	appendCubic = CParticleNodeEventPayloadAppendInterp::CreateInGraph(g, PayloadInterpolation_Cubic);
		PParticleNodeEventPayloadExtract		extract = CParticleNodeEventPayloadExtract::CreateInGraph(g);
		PParticleNodeEventPayloadExtractInterp	extractCubic = CParticleNodeEventPayloadExtractInterp::CreateInGraph(g, PayloadInterpolation_Cubic);
		PParticleNodeMathFunction2				max = CParticleNodeMathFunction2::CreateInGraph(g, CParticleNodeMathFunction2::Max);
		PParticleNodeMathFunction3				lerp = CParticleNodeMathFunction3::CreateInGraph(g, CParticleNodeMathFunction3::Lerp);
		PParticleNodeSwizzle					swizzle = CParticleNodeSwizzle::CreateInGraph(g, 3);
		PParticleNodeCompilerIntrospection		intro = CParticleNodeCompilerIntrospection::CreateInGraph(g);
		// Only the first of these, the transform, is used again, as others[0] in a wire below; the
		// rest are there so that the graph holds one of each class.
		const PParticleNode	others[] =
		{
			CParticleNodeTransform::CreateInGraph(g), CParticleNodeTransformOrientation::CreateInGraph(g),
			CParticleNodeMathFunction1::CreateInGraph(g, CParticleNodeMathFunction1::Sin), CParticleNodeMathWaveform::CreateInGraph(g, 2),
			CParticleNodeDiscretizationPoint::CreateInGraph(g), CParticleNodeEvaluateAtSpawn::CreateInGraph(g), CParticleNodeAssign::CreateInGraph(g),
			CParticleNodeDisableOptimizations::CreateInGraph(g), CParticleNodePartialDerivative::CreateInGraph(g, 1, false),
			CParticleNodeIntegrate::CreateInGraph(g, 1), CParticleNodePermute::CreateInGraph(g), CParticleNodeTypeCast::CreateInGraph(g),
			CParticleNodeReinterpret::CreateInGraph(g),
		};
		// Set calls through the pointer it is given, so the named nodes must all exist before the
		// first field is set.
		if (clear == nullptr || copy == nullptr || append == nullptr || appendCubic == nullptr || extract == nullptr || extractCubic == nullptr ||
			max == nullptr || lerp == nullptr || swizzle == nullptr || intro == nullptr)
			return;
		Set(clear.Get(), "ClearAll", false);
		Set(clear.Get(), "PayloadName", CString("trail"));
		Set(append.Get(), "PayloadKind", s32(PayloadKind_XFormsPositions));
		// The same name and type are given to extractCubic below, so the graph holds both a writer
		// and a reader of one Float3 payload.
		Set(appendCubic.Get(), "PayloadName", CString("velocity"));
		Set(appendCubic.Get(), "PayloadType", s32(Nodegraph::DataType_Float3));
		Set(appendCubic.Get(), "HighQualityInterpolation", true);
		Set(extractCubic.Get(), "PayloadName", CString("velocity"));
		Set(extractCubic.Get(), "PayloadType", s32(Nodegraph::DataType_Float3));
		Set(extract.Get(), "ExtractEventMask", true);
		// The wire into pin 3 of this node needs at least four inputs, as pins count from 0; with
		// five, pins 0 to 4 are there.
		Set(max.Get(), "InputCount", u32(5));
		Set(swizzle.Get(), "Y", s32(CParticleNodeSwizzle::Mode_1));
		Set(intro.Get(), "Opcode", u32(83));
		// Wires the rebuilds must keep: into a tangent, out of a Found pin, into
		// MathFunction2's fourth input and MathFunction3's cursor.
		Connect(appendCubic.Get(), 0, copy.Get(), 0);
		Connect(others[0].Get(), 0, appendCubic.Get(), 3);
		Connect(extractCubic.Get(), 5, lerp.Get(), 2);
		Connect(extractCubic.Get(), 1, max.Get(), 3);
		// Continues the wire from extractCubic into max, and the next one ends it at intro:
		// extractCubic, max, swizzle, intro.
		Connect(max.Get(), 0, swizzle.Get(), 0);
		Connect(swizzle.Get(), 0, intro.Get(), 0);
		Connect(clear.Get(), 0, append.Get(), 0);
	}

	// Runs the queries common to all nodes first, then one branch of the cast chain at most. Touch
	// calls SetField on the node, so a caller must expect its pins and names to change.
	void	ExerciseLibraryIIINode(CParticleNode *node)
	{
		// Asked before any Touch, so the answers come from the pins as they were loaded, and for
		// all eight indices whatever the node's pin count.
		for (u32 i = 0; i < 8; ++i)
		{
			node->PinDescription(i, true);
			node->PinDescription(i, false);
		}
		const HBO::CClassDefinition	*def = node->GetClassDefinition();
		// IsIgnored is given the node itself, so each field is judged against the values this node
		// holds now.
		if (def != nullptr)
			for (const HBO::CFieldDefinition *field : def->AllFields())
				field->IsIgnored(node);
		// Tested through the base class, so that every payload node enters here; the two
		// interpolating classes are then told apart by a second cast.
		if (CParticleNodeEventPayloadBase *payload = HBO::Cast<CParticleNodeEventPayloadBase>(node))
		{
			payload->EffectivePayloadName();
			payload->_UsesPayloadElement();
			// m_PayloadKind arrives by reference, and Touch copies it first; otherwise SetField
			// would be given the address of the member it is writing.
			Touch(payload, "PayloadKind", payload->m_PayloadKind);
			if (CParticleNodeEventPayloadAppendInterp *a = HBO::Cast<CParticleNodeEventPayloadAppendInterp>(node))
				Touch(a, "Interpolation", a->m_Interpolation);
			else if (CParticleNodeEventPayloadExtractInterp *e = HBO::Cast<CParticleNodeEventPayloadExtractInterp>(node))
				Touch(e, "Interpolation", e->m_Interpolation);
		}
		else if (CParticleNodeMathFunction1 *f1 = HBO::Cast<CParticleNodeMathFunction1>(node))
		{
			// The stored function goes in unchecked, so both lookups must accept a value outside
			// the enumeration.
			CParticleNodeMathFunction1::CompilerFunctionCode(f1->m_Function);
			CParticleNodeMathFunction1::FunctionName(f1->m_Function);
		}
		else if (CParticleNodeMathFunction2 *f2 = HBO::Cast<CParticleNodeMathFunction2>(node))
		{
			// Read ahead of the Touch below, so the count is worked out from the loaded InputCount
			// before its change callback runs.
			f2->EffectiveInputCount(true);
			CParticleNodeMathFunction2::CompilerFunctionCode(f2->m_Function);
			CParticleNodeMathFunction2::FunctionName(f2->m_Function);
			Touch(f2, "InputCount", f2->m_InputCount);
		}
		else if (CParticleNodeMathFunction3 *f3 = HBO::Cast<CParticleNodeMathFunction3>(node))
			Touch(f3, "Function", f3->m_Function);
		else if (CParticleNodeMathWaveform *w = HBO::Cast<CParticleNodeMathWaveform>(node))
			CParticleNodeMathWaveform::WaveformName(w->m_Waveform);
		else if (CParticleNodeCompilerIntrospection *intro = HBO::Cast<CParticleNodeCompilerIntrospection>(node))
		{
			intro->GetIntrospectionKey();
			intro->GetSelectedOpName();
			intro->_RefreshDisplayName();
		}
		else if (CParticleNodeSwizzle *s = HBO::Cast<CParticleNodeSwizzle>(node))
		{
			// Holds a pattern of up to four characters and its terminating NUL.
			char	pattern[5];
			s->PatternText(pattern);
			// Comes after PatternText, so the text is made from the loaded state and only then
			// does the dimension's callback run.
			Touch(s, "Dimension", s->m_Dimension);
		}
	}
}
