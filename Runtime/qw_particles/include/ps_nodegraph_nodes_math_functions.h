// The maths-function nodes and the waveform node. They compute nothing
// themselves: the front end reads the chosen function and builds the call.
//
// - CParticleNodeMathFunction1: one input Value, output Value; Function (45
//   values) and AngleUnit (shown for the trigonometric functions only).
// - CParticleNodeMathFunction2: inputs Value, ValueB (Min and Max take up to
//   InputCount inputs, "Value%d" from the third), output Value; Function
//   (listed in editor order, default Min), AngleUnit (ArcTan2 forms only),
//   InputCount (Min, Max). Pins follow the rule on Build, and at once when a
//   change on a built node leaves the pin count off InputCount.
// - CParticleNodeMathFunction3: inputs Value and two named by the function
//   (Lerp ValueB/Cursor, Clamp and Within Min/Max, Select
//   ValueIfTrue/Condition), output Value.
// - CParticleNodeMathWaveform: input and output Value; Waveform.
//
// Compiler function codes are rows of the front end's maths-function table
// (Compiler::IR::SOp_MathFunc::FrontEndRow: "exp" is 12), 59 for none;
// titles and keyword identifiers take the row names, so the editor, the
// search and the compiler agree. A stored value outside an enumeration gives
// the fallback texts ("UnknownFn1", "UnknownFn2", "UnknownFn3",
// "UnknownWaveform"), code 59, a null name and the keyword suffix alone.
//
// Hash shares (little-endian words): MathFunction1 and 2, Function then
// AngleUnit; MathFunction3 and the waveform, the one field. InputCount does
// not enter it (the pins do, through the common part).
#pragma once

#include "ps_nodegraph_node.h"
#include "ps_nodegraph_fields.h"

namespace Flarewisp
{
	class CParticleNodeGraph;

	enum EAngleUnit : s32 { AngleUnit_Degrees = 0, AngleUnit_Radians = 1 };

	class CParticleNodeMathFunction1 : public HBO::TBaseObjectConstructor<CParticleNodeMathFunction1>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeMathFunction1);
	public:
		enum EFunction : u32
		{
			Sqrt = 0, Rsqrt, Cbrt, Length, Normalize, Sin, Cos, Tan, ArcSin, ArcCos, ArcTan,
			Exp, Exp2, Log, Log2, Rcp, Abs, Sign, Ceil, Floor, Trunc, Frac, FracSign, Saturate,
			FastSqrt, FastRsqrt, FastCbrt, FastLength, FastNormalize, FastSin, FastCos, FastTan,
			FastArcSin, FastArcCos, FastArcTan, FastExp, FastExp2, FastLog, FastLog2, FastRcp,
			All, Any, Neg, OneMinus, BitwiseNot,
			Function__Count
		};

		void			HashSpecificData(CMD5 &md5) override;
		CStringUnicode	Title() const override { return StaticTitle(m_Function); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(m_Function); }
		SKeywords		Keywords() const override { return StaticKeywords(m_Function); }

		static TRefPtr<CParticleNodeMathFunction1>	CreateInGraph(CParticleNodeGraph *graph, u32 function);
		static CStringUnicode	StaticTitle(u32 function);
		static CStringUnicode	StaticDocumentation(u32 function);
		static SKeywords		StaticKeywords(u32 function);

		static s32			CompilerFunctionCode(u32 function);
		static const char	*FunctionName(u32 function);

		u32				_AngleUnitState() const;

		u32				m_Function = Sqrt;
		EAngleUnit		m_AngleUnit = AngleUnit_Degrees;

	};

	class CParticleNodeMathFunction2 : public HBO::TBaseObjectConstructor<CParticleNodeMathFunction2>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeMathFunction2);
	public:
		enum EFunction : u32
		{
			ArcTan2 = 0, Step, Discretize, Pow, Min, Max, Dot, Cross, Reflect, Rand, FastArcTan2, FastPow,
			Function__Count
		};

		void			HashSpecificData(CMD5 &md5) override;
		bool			Build() override;
		CStringUnicode	Title() const override { return StaticTitle(m_Function); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(m_Function); }
		SKeywords		Keywords() const override { return StaticKeywords(m_Function); }
		void			_OnFieldModified(CParticleNodePinAbstract *pin) override { CParticleNode::_OnFieldModified(pin); }

		static TRefPtr<CParticleNodeMathFunction2>	CreateInGraph(CParticleNodeGraph *graph, u32 function);
		static CStringUnicode	StaticTitle(u32 function);
		static CStringUnicode	StaticDocumentation(u32 function);
		static SKeywords		StaticKeywords(u32 function);

		static s32			CompilerFunctionCode(u32 function);
		static const char	*FunctionName(u32 function);

		bool			IsMultiInput() const { return m_Function == Min || m_Function == Max; }
		// InputCount within 2-32 for Min and Max, else 2; with `clamp`, at most
		// the current number of input pins.
		u32				EffectiveInputCount(bool clamp) const;

		u32				_AngleUnitState() const;
		u32				_InputCountState() const;
		bool			_OnSettingModified();

		u32				m_Function = Min;
		EAngleUnit		m_AngleUnit = AngleUnit_Degrees;
		u32				m_InputCount = 2;

	private:
		void			_ResizeByRule();
	};

	class CParticleNodeMathFunction3 : public HBO::TBaseObjectConstructor<CParticleNodeMathFunction3>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeMathFunction3);
	public:
		enum EFunction : u32 { Lerp = 0, Clamp, Within, Select, Function__Count };

		void			HashSpecificData(CMD5 &md5) override;
		CStringUnicode	Title() const override { return StaticTitle(m_Function); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(m_Function); }
		SKeywords		Keywords() const override { return StaticKeywords(m_Function); }

		static TRefPtr<CParticleNodeMathFunction3>	CreateInGraph(CParticleNodeGraph *graph, u32 function);
		static CStringUnicode	StaticTitle(u32 function);
		static CStringUnicode	StaticDocumentation(u32 function);
		static SKeywords		StaticKeywords(u32 function);

		static const char	*FunctionName(u32 function);
		// The names of inputs 1 and 2 for a function; null outside the enumeration.
		static const char	*InputName(u32 function, u32 input);

		// Renames inputs 1 and 2 after Function (only on a node with exactly
		// three input pins), then notifies.
		bool			_OnFunctionModified();

		u32				m_Function = Lerp;
	};

	class CParticleNodeMathWaveform : public HBO::TBaseObjectConstructor<CParticleNodeMathWaveform>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeMathWaveform);
	public:
		// Editors list Noise, LegacyNoise, FastNoise, Triangular, Square, Saw.
		enum EWaveform : u32 { Noise = 0, FastNoise, LegacyNoise, Triangular, Square, Saw, Waveform__Count };

		void			HashSpecificData(CMD5 &md5) override;
		CStringUnicode	Title() const override { return StaticTitle(m_Waveform); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(m_Waveform); }
		SKeywords		Keywords() const override { return StaticKeywords(m_Waveform); }

		static TRefPtr<CParticleNodeMathWaveform>	CreateInGraph(CParticleNodeGraph *graph, u32 waveform);
		static CStringUnicode	StaticTitle(u32 waveform);
		// Empty outside the enumeration.
		static CStringUnicode	StaticDocumentation(u32 waveform);
		static SKeywords		StaticKeywords(u32 waveform);

		static const char	*WaveformName(u32 waveform);

		u32				m_Waveform = Noise;
	};

	typedef TRefPtr<CParticleNodeMathFunction1>	PParticleNodeMathFunction1;
	typedef TRefPtr<CParticleNodeMathFunction2>	PParticleNodeMathFunction2;
	typedef TRefPtr<CParticleNodeMathFunction3>	PParticleNodeMathFunction3;
	typedef TRefPtr<CParticleNodeMathWaveform>	PParticleNodeMathWaveform;
}
