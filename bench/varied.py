#!/usr/bin/env python3
"""TeX sources of the benchmark's varied-text documents, deterministic for
a given size: real words in a random order, paragraphs of varied length, in
roman, bold, italic, typewriter, sans serif and caps, with inline and
display math, ruled tables, footnotes, inline rules and colour specials on
every page and in the text; no paragraph is repeated. Three flavours:

  plain:  plain TeX, for `tex` (DVI)
  xelatex: LaTeX for `xelatex` (XDV)
  tate:   pLaTeX, vertical (tate) writing, for `platex` (pTeX DVI)

    bench/varied.py plain|xelatex|tate PARAGRAPHS > doc.tex
"""
import random
import sys

WORDS = """
a about above across act action add after again against age ago agree air all
almost alone along already also although always among amount and animal another
answer any appear apply area argue arm around arrive art article as ask at
attack author available away back bad bag ball bank bar base basis be bear beat
beautiful because become bed before begin behind believe benefit best better
between beyond big bill bit black blood blue board body book born both box boy
break bring brother build building business but buy by call camera campaign can
cancer candidate capital car card care career carry case catch cause cell
center central century certain chair challenge chance change character charge
check child choice choose church citizen city civil claim class clear close
coach cold collection college color come common community company compare
computer concern condition conference consider consumer contain continue
control cost could country couple course court cover create crime cultural
culture cup current customer cut dark data daughter day dead deal death debate
decade decide decision deep defense degree describe design despite detail
determine develop development difference different difficult dinner direction
director discover discuss discussion disease do doctor dog door down draw dream
drive drop drug during each early east easy eat economic economy edge education
effect effort eight either election else employee end energy enjoy enough enter
entire environment especially establish even evening event ever every evidence
exactly example executive exist expect experience expert explain eye face fact
factor fail fall family far fast father fear federal feel feeling few field
fight figure fill film final finally financial find fine finger finish fire
firm first fish five floor fly focus follow food foot for force foreign forget
form former forward four free friend from front full fund future game garden
gas general generation get girl give glass go goal good government great green
ground group grow growth guess gun guy hair half hand hang happen happy hard
have he head health hear heart heat heavy help her here herself high him
himself his history hit hold home hope hospital hot hotel hour house how
however huge human hundred husband idea identify if image imagine impact
important improve in include including increase indeed indicate individual
industry information inside instead institution interest interesting
international interview into investment involve issue it item its itself job
join just keep key kid kill kind kitchen know knowledge land language large
last late later laugh law lawyer lay lead leader learn least leave left leg
legal less let letter level lie life light like likely line list listen little
live local long look lose loss lot love low machine magazine main maintain
major majority make man manage management manager many market marriage
material matter may maybe me mean measure media medical meet meeting member
memory mention message method middle might military million mind minute miss
mission model modern moment money month more morning most mother mouth move
movement movie much music must myself name nation national natural nature near
nearly necessary need network never new news newspaper next nice night no none
nor north not note nothing notice now number occur of off offer office officer
official often oil old on once one only onto open operation opportunity option
or order organization other others our out outside over own owner page pain
painting paper parent part participant particular particularly partner party
pass past patient pattern pay peace people per perform performance perhaps
period person personal phone physical pick picture piece place plan plant play
player point police policy political politics poor popular population position
positive possible power practice prepare present president pressure pretty
prevent price private probably problem process produce product production
professional professor program project property protect prove provide public
pull purpose push put quality question quickly quite race radio raise range
rate rather reach read ready real reality realize really reason receive recent
recently recognize record red reduce reflect region relate relationship
religious remain remember remove report represent republican require research
resource respond response responsibility rest result return reveal rich right
rise risk road rock role room rule run safe same save say scene school science
scientist score sea season seat second section security see seek seem sell
send senior sense series serious serve service set seven several shake share
she shoot short shot should shoulder show side sign significant similar simple
simply since sing single sister sit site situation six size skill skin small
smile so social society soldier some somebody someone something sometimes son
song soon sort sound source south southern space speak special specific speech
spend sport spring staff stage stand standard star start state statement
station stay step still stock stop store story strategy street strong
structure student study stuff style subject success successful such suddenly
suffer suggest summer support sure surface system table take talk task tax
teach teacher team technology television tell ten tend term test than thank
that the their them themselves then theory there these they thing think third
this those though thought thousand threat three through throughout throw thus
time to today together tonight too top total tough toward town trade
traditional training travel treat treatment tree trial trip trouble true truth
try turn two type under understand unit until up upon us use usually value
various very victim view violence visit voice vote wait walk wall want war
watch water way we weapon wear week weight well west western what whatever
when where whether which while white who whole whom whose why wide wife will
win wind window wish with within without woman wonder word work worker world
worry would write writer wrong yard yeah year yes yet you young your yourself
""".split()

# Japanese words (nouns, verbs, particles mixed), for the tate document.
JAPANESE = """
日本 言葉 文章 時間 世界 学校 先生 学生 電車 手紙 新聞 雑誌 写真 映画 音楽 料理
天気 季節 春 夏 秋 冬 山 川 海 空 花 木 森 町 村 道 駅 店 家 部屋 窓 机 椅子 本
紙 鉛筆 色 赤 青 白 黒 朝 昼 夜 今日 明日 昨日 毎日 友達 家族 父 母 兄 姉 弟 妹
仕事 会社 会議 問題 答え 意味 理由 方法 結果 研究 経済 社会 政治 文化 歴史 科学
数学 物理 化学 生物 地理 言語 文字 漢字 平仮名 片仮名 活字 組版 印刷 縦書き 横書き
は が を に で と も の へ から まで より です ます でした ません ある いる する なる
見る 聞く 読む 書く 話す 歩く 走る 考える 思う 知る 分かる 作る 使う 始める 終わる
美しい 新しい 古い 大きい 小さい 長い 短い 高い 安い 早い 遅い 静かな 便利な 大切な
""".split()

MATH_INLINE = [r"x_{{{a}}}^2+y_{{{b}}}", r"\alpha_{{{a}}}\beta^{{{b}}}", r"\sqrt{{{a}+x}}",
               r"{a}\over{b}", r"f({a})=g_{{{b}}}(x)", r"\sum_{{i={a}}}^{{{b}}} i", r"a^{{{a}}}\le b_{{{b}}}",
               r"\int_0^{{{a}}} t\,dt", r"e^{{i\pi {a}}}", r"\lambda_{{{a}{b}}}"]
MATH_DISPLAY = [r"\sum_{{k=1}}^{{{a}}} k^{{{b}}} = {{{a}\over {b}}}\,x^2 + \int_0^{{{b}}} f(t)\,dt",
                r"\prod_{{j={a}}}^{{{b}}} (1+x_j) \le \exp\Bigl(\sum_j x_j\Bigr)",
                r"\left( {a} \atop {b} \right) = {{{a}! \over {b}!\,({a}-{b})!}}"]
LATEX_FRAC = {r"{a}\over{b}": r"\frac{{{a}}}{{{b}}}"}
COLOURS = ["rgb 0.8 0 0", "rgb 0 0.5 0", "rgb 0 0 0.7", "cmyk 0 1 1 0", "gray 0.4", "rgb 0.5 0.2 0.6"]
XCOLOURS = ["red", "blue", "teal", "olive", "violet", "gray", "brown", "magenta"]


class Text:
    """Random text in one of the flavours."""

    def __init__(self, flavour, seed):
        self.f = flavour
        self.r = random.Random(seed)
        self.words = JAPANESE if flavour == "tate" else WORDS

    def word(self):
        return self.r.choice(self.words)

    def run(self, n):
        join = "" if self.f == "tate" else " "
        return join.join(self.word() for _ in range(n))

    def num(self):
        return self.r.randint(1, 99)

    def font_run(self):
        k = self.r.randrange(5)
        text = self.run(self.r.randint(1, 5))
        if self.f == "plain":
            return ["{\\bf ", "{\\it ", "{\\tt ", "{\\sf ", "{\\sc "][k] + text + "}"
        if self.f == "tate":
            return ["\\textbf{", "{\\gtfamily ", "\\texttt{", "\\textsf{", "\\textsc{"][k] + text + "}"
        return ["\\textbf{", "\\textit{", "\\texttt{", "\\textsf{", "\\textsc{"][k] + text + "}"

    def inline_math(self):
        m = self.r.choice(MATH_INLINE)
        if self.f != "plain":
            m = LATEX_FRAC.get(m, m)
        return "$" + m.format(a=self.num(), b=self.num()) + "$"

    def display_math(self):
        m = self.r.choice(MATH_DISPLAY).format(a=self.num(), b=self.num())
        return "$$" + m + "$$"

    def colour_run(self):
        text = self.run(self.r.randint(1, 4))
        if self.f == "plain":
            return f"\\special{{color push {self.r.choice(COLOURS)}}}{text}\\special{{color pop}}"
        return f"\\textcolor{{{self.r.choice(XCOLOURS)}}}{{{text}}}"

    def rule(self):
        w = self.r.randint(5, 40)
        if self.f == "plain":
            return f"\\vrule width {w}pt height {self.r.randint(1, 6)}pt depth 0pt"
        return f"\\rule{{{w}pt}}{{{self.r.randint(1, 6)}pt}}"

    def footnote(self):
        text = self.run(self.r.randint(4, 20))
        if self.f == "plain":
            return f"\\footnote{{$^{{{self.num()}}}$}}{{{text}}}"
        return f"\\footnote{{{text}}}"

    def table(self):
        # Narrow enough for the line: wider, it would stand out of the page.
        cols = self.r.randint(2, 3)
        rows = self.r.randint(2, 5)
        cells = [[self.run(self.r.randint(1, 2)) for _ in range(cols)] for _ in range(rows)]
        if self.f == "plain":
            pre = "\\vrule\\strut\\ #\\hfil\\ " + "&\\vrule\\ #\\hfil\\ " * (cols - 1) + "\\vrule\\cr"
            body = "".join("&".join(c) + "\\cr\\noalign{\\hrule}" for c in cells)
            return f"\\medskip\\centerline{{\\vbox{{\\offinterlineskip\\halign{{{pre}\\noalign{{\\hrule}}{body}}}}}}}\\medskip"
        spec = "|" + "l|" * cols
        body = "".join(" & ".join(c) + " \\\\ \\hline\n" for c in cells)
        return f"\\begin{{center}}\\begin{{tabular}}{{{spec}}}\\hline\n{body}\\end{{tabular}}\\end{{center}}"

    def paragraph(self):
        parts = []
        n = self.r.choice((8, 20, 40, 60, 90, 140, 220))
        n = self.r.randint(n // 2, n)
        for _ in range(n):
            x = self.r.random()
            if x < 0.80:
                parts.append(self.word())
            elif x < 0.88:
                parts.append(self.font_run())
            elif x < 0.925:
                parts.append(self.inline_math())
            elif x < 0.96:
                parts.append(self.colour_run())
            elif x < 0.975:
                parts.append(self.rule())
            elif x < 0.985:
                parts.append(self.footnote())
            else:
                parts.append(self.word() + ",")
        join = "" if self.f == "tate" else " "
        text = join.join(parts) + "."
        x = self.r.random()
        if x < 0.08:
            text += "\n" + self.display_math() + "\n" + self.run(self.r.randint(3, 12)) + "."
        elif x < 0.12:
            text += "\n\n" + self.table()
        return text


def preamble(flavour):
    if flavour == "plain":
        # A colour special on every page, from the headline; the loose
        # tolerance keeps random words from overfull lines.
        return "\n".join([
            r"\tolerance=10000 \emergencystretch=3em \hbadness=10000 \vbadness=10000",
            r"\font\sf=cmss10 \font\sc=cmcsc10",
            r"\headline={\special{color push rgb 0 0 0.5}\hfil\sevenrm page \folio\special{color pop}}",
            r"\footline={\special{color push gray 0.3}\hss\tenrm\folio\hss\special{color pop}}",
        ]) + "\n"
    cls = r"\documentclass{tarticle}" if flavour == "tate" else r"\documentclass{article}"
    colour = r"\usepackage[dvipdfmx]{xcolor}" if flavour == "tate" else r"\usepackage{xcolor}"
    # A colour special on every page: in the page number (pTeX's tate
    # classes place fancyhdr's lines beyond the page's width).
    pages = ([r"\renewcommand{\thepage}{\textcolor{blue}{\arabic{page}}}"] if flavour == "tate" else
             [r"\usepackage{fancyhdr}", r"\pagestyle{fancy}",
              r"\fancyhead[C]{\textcolor{blue}{\thepage}}", r"\fancyfoot[C]{\textcolor{gray}{\thepage}}"])
    return "\n".join([
        cls, colour, *pages,
        r"\tolerance=10000 \emergencystretch=3em \hbadness=10000 \vbadness=10000 \hfuzz=100pt \vfuzz=100pt",
        r"\begin{document}",
    ]) + "\n"


def document(flavour, paragraphs, seed=30):
    t = Text(flavour, seed)
    yield preamble(flavour)
    for i in range(paragraphs):
        if i % 40 == 0:
            title = t.run(t.r.randint(2, 6))
            yield (f"\\bigskip\\centerline{{\\bf {i // 40 + 1}. {title}}}\\medskip\n" if flavour == "plain"
                   else f"\\section{{{title}}}\n")
        yield t.paragraph() + "\n\n"
    yield "\\bye\n" if flavour == "plain" else "\\end{document}\n"


def write(path, flavour, paragraphs):
    with open(path, "w", encoding="utf-8") as f:
        for piece in document(flavour, paragraphs):
            f.write(piece)


if __name__ == "__main__":
    for piece in document(sys.argv[1], int(sys.argv[2])):
        sys.stdout.write(piece)
