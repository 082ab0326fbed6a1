// Whole programs mixing every rewrite of the four groups: the optimised
// program computes what the lowered one does on sample inputs, with
// stand-ins for the CPU implementations that agree with each other the way
// the real ones do (a packed hit and its float form, a sum and the active
// lane count, a lane read and its constant-index form).
#include "groups_fixture.h"

namespace QwScriptGroupsTest
{
	namespace
	{
		constexpr u32	kLanes = 5;		// the active lanes of the stand-in wave

		SLanes	PackedHit(float nx, float ny, float nz, float distance, s32 surface)
		{
			return { AsBits(nx), AsBits(ny), (AsBits(distance) & 0x7fffffffu) | (AsBits(nz) & 0x80000000u), u32(surface) };
		}

		// The hit depends on the query's distance argument.
		SLanes	Hit(const std::vector<SLanes> &a, bool packed)
		{
			const float	d = AsFloat(a[2][0]);
			return packed ? PackedHit(0.6f, 0.0f, -0.8f, d * 0.5f, 4) : Floats(0.6f, 0.0f, -0.8f, d * 0.5f);
		}

		SLanes	Convert(const std::vector<SLanes> &a, bool ignoreSigns)
		{
			const CFloat3	v = CCoordinateFrame::TransposeVector(ECoordinateFrame(a[1][0]), ECoordinateFrame(a[2][0]),
															  CFloat3(AsFloat(a[0][0]), AsFloat(a[0][1]), AsFloat(a[0][2])), ignoreSigns);
			return Floats(v.x(), v.y(), v.z());
		}

		SLanes	Repeat(const SLanes &v, bool isFloat, bool bitwise)
		{
			SLanes	r = v;
			for (u32 l = 0; l < 4 && !bitwise; ++l)
			{
				if (isFloat)
				{
					float	s = 0.0f;
					for (u32 k = 0; k < kLanes; ++k)
						s = s + AsFloat(v[l]);
					r[l] = AsBits(s);
				}
				else
					r[l] = v[l] * kLanes;
			}
			return r;
		}

		std::map<std::string, QwIROracle::COracle::FnNative>	Natives()
		{
			// One particle stands for the wave: a reduction of a value returns it
			// (a sum, its multiple), a lane read returns the value read.
			auto	same = [](const std::vector<SLanes> &a) { return a[0]; };
			return
			{
				{ "scene.intersect", [](const std::vector<SLanes> &a) { return Hit(a, false); } },
				{ "scene.intersectExt", [](const std::vector<SLanes> &a) { return Hit(a, true); } },
				{ "scene.sweepSphere", [](const std::vector<SLanes> &a) { return Hit(a, false); } },
				{ "scene.sweepSphereExt", [](const std::vector<SLanes> &a) { return Hit(a, true); } },
				{ "sim.wave.all", same }, { "sim.wave.any", same }, { "sim.wave.and", same }, { "sim.wave.or", same },
				{ "sim.wave.min", same }, { "sim.wave.max", same }, { "sim.wave.at", same }, { "sim.wave.at_cst", same },
				{ "sim.wave.sum", [](const std::vector<SLanes> &a) { return Repeat(a[0], true, false); } },
				{ "sim.wave.size_active", [](const std::vector<SLanes> &) { return SLanes{ kLanes, 0, 0, 0 }; } },
				{ "scene.convert", [](const std::vector<SLanes> &a) { return Convert(a, false); } },
				{ "scene.convert_u", [](const std::vector<SLanes> &a) { return Convert(a, true); } },
				{ "view.isVisiblePoint", [](const std::vector<SLanes> &a) { return SLanes{ AsFloat(a[0][1]) > 0.0f ? 0xFFFFFFFFu : 0u, 0, 0, 0 }; } },
				{ "view.isVisibleSphere", [](const std::vector<SLanes> &a) { return SLanes{ AsFloat(a[0][1]) + AsFloat(a[1][0]) > 0.0f ? 0xFFFFFFFFu : 0u, 0, 0, 0 }; } },
				{ "view.isVisibleBox", [](const std::vector<SLanes> &a) { return SLanes{ AsFloat(a[0][1]) > 0.0f ? 0xFFFFFFFFu : 0u, 0, 0, 0 }; } },
			};
		}

		std::string	Program(u32 units)
		{
			std::string	s = "float acc = 0.0; bool flag = false; int bits = 0;\n";
			for (u32 u = 0; u < units; ++u)
			{
				const std::string	n = std::to_string(u), k = std::to_string(1 + u % 9) + ".5";
				switch (u % 6)
				{
				case 0:
					s += "int4 h" + n + " = scene.intersectExt(p, d, " + k + "); acc = acc + scene.unpackDist(h" + n + ") + scene.unpackNormal(h" + n + ").x;\n";
					break;
				case 1:
					s += "int4 s" + n + " = scene.sweepSphereExt(p, d, " + k + ", 0.0); acc = acc + scene.unpackDist(s" + n + ") * scene.unpackNormal(s" + n + ").z;\n";
					break;
				case 2:
					s += "bool c" + n + " = f > " + k + "; flag = flag || (sim.wave.all(c" + n + ") && sim.wave.any(c" + n + ")); bits = bits | (sim.wave.or(i) | sim.wave.and(i));\n";
					break;
				case 3:
					s += "acc = acc + sim.wave.sum(uf * " + k + ") + sim.wave.at(f, ui) * 3.0 + sim.wave.max(uf3).y + sim.wave.sum(ui);\n";
					break;
				case 4:
					s += "flag = flag != view.isVisibleSphere(p, 0.0) || view.isVisibleBox(d, d);\n";
					break;
				default:
					s += "acc = acc + scene.convert(p, axisSystem.RHYUP, axisSystem.LHZUP).y + scene.convert_u(d, axisSystem.LHYUP, axisSystem.RHZUP).z;\n";
					break;
				}
			}
			s += "outF = acc; outB = flag; outI = bits;\n";
			return s;
		}
	}

	TEST_F(ScriptGroups, MixedProgramsComputeWhatTheyDidBeforeTheRewrites)
	{
		for (u32 units : { 6u, 60u })
		{
			const std::string	script = Program(units);
			for (const float x : { -1.5f, 0.25f, 3.0f })
			{
				ExpectSameRun(script.c_str(), Natives(),
							  { { "p", Floats(x, 2.0f, -x) }, { "d", Floats(0.5f, -x, 1.0f) }, { "f", Floats(x * 2.0f) }, { "i", { u32(s32(x * 4)), 0, 0, 0 } },
								{ "uf", Floats(0.75f) }, { "uf3", Floats(1, -2, 3) }, { "ui", { 3, 0, 0, 0 } } });
			}
			// Every query ended in its float form, every pair and degenerate test merged.
			for (const std::string &name : CallNames(*m_Optimized))
			{
				EXPECT_TRUE(name == "scene.intersect" || name == "sim.wave.all" || name == "sim.wave.or" || name == "sim.wave.at_cst" ||
							name == "sim.wave.size_active" || name == "view.isVisiblePoint") << name;
			}
		}
	}
}
